// The device's numbering of the services a display may offer: every
// strategy answers isServiceSupported with these, the device asks all of its
// strategies, and the tool names them. Where several numbers are offered
// together, which operation each one stands for belongs to the device, so
// they are named as numbered members of their group.
#ifndef KV_PROTOCOL_SERVICENUMBERS_H
#define KV_PROTOCOL_SERVICENUMBERS_H

namespace KvCom {

enum ServiceNumber : int {
    // Answered by every device, whatever strategies it holds.
    kServiceEveryDevice = 0,
    kServiceMonitorMode = 1,
    kServiceFlashAndFactoryReset1 = 2,
    kServiceFlashAndFactoryReset2 = 3,
    kServicePutFiles = 4,
    kServiceFiles1 = 5,
    kServiceFiles2 = 6,
    kServiceFiles3 = 7,
    kServiceFiles4 = 8,
    kServiceDeleteAndRenameFiles1 = 9,
    kServiceDeleteAndRenameFiles2 = 10,
    kServiceFirmware = 11,
    kServiceReadSerialNumber = 12,
    kServiceWriteSerialNumber = 13,
    // Offered by exactly the strategies that send braille tables.
    kServiceLoadBrailleTables = 14,
    kServiceFiles5 = 15,
    // The backward search option of a braille table sent to the display.
    kServiceBackwardSearchInTables = 16,
    kServiceMarkIndexOfDocuments = 17,
    kServiceFilesAtHighLineSpeed1 = 18,
    kServiceTablesInUse = 19,
    kServiceFilesAtHighLineSpeed2 = 20,
    kServiceInformation = 21,
    kServiceTableNamesAndActivation = 22,
    // The extended maintenance set comes whole: a strategy offers all four
    // or none.
    kServiceBluetoothPinAndBattery1 = 23,
    kServiceBluetoothPinAndBattery2 = 24,
    kServiceBluetoothPinAndBattery3 = 25,
    kServiceBluetoothPinAndBattery4 = 26,
    kServiceRealTimeClock1 = 27,
    kServiceRealTimeClock2 = 28,
    kServiceBrailleControllerFirmware = 29,
    kServiceUsbControllerFirmware = 30,
    kServiceFolders1 = 31,
    kServiceFolders2 = 32,
};

}  // namespace KvCom

#endif
