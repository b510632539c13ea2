/*
 * Gives the words for a service number of the device through a single switch over the KvCom
 * constants. Related numbers share a text, so the text does not lead back to one number. A number
 * without a case drops out of the switch to a text made from the number itself.
 */
#include "ServiceNames.h"

namespace KvTool {

std::string serviceName(int service)
{
    using namespace KvCom;
    // Where the strategies offer several numbers together, the name is that
    // of the group: which number stands for which operation is the device's.
    switch (service) {
    // The cases return directly, so none runs into the next group. A new constant belongs under
    // the text it is to show; until it has a case, it gets the numbered text.
    case kServiceMonitorMode: return "monitor mode";
    case kServiceFlashAndFactoryReset1:
    case kServiceFlashAndFactoryReset2: return "flash and factory reset";
    case kServicePutFiles: return "put files";
    // A caller that lists number by number gets the same word for these five.
    case kServiceFiles1:
    case kServiceFiles2:
    case kServiceFiles3:
    case kServiceFiles4:
    case kServiceFiles5: return "files";
    case kServiceDeleteAndRenameFiles1:
    case kServiceDeleteAndRenameFiles2: return "delete and rename files";
    case kServiceFirmware: return "firmware";
    case kServiceReadSerialNumber: return "read serial number";
    case kServiceWriteSerialNumber: return "write serial number";
    case kServiceLoadBrailleTables: return "load braille tables";
    case kServiceBackwardSearchInTables: return "backward search in tables";
    case kServiceMarkIndexOfDocuments: return "mark index of documents";
    case kServiceFilesAtHighLineSpeed1:
    case kServiceFilesAtHighLineSpeed2: return "files at high line speed";
    case kServiceTablesInUse: return "tables in use";
    case kServiceInformation: return "service information";
    case kServiceTableNamesAndActivation: return "table names and activation";
    case kServiceBluetoothPinAndBattery1:
    case kServiceBluetoothPinAndBattery2:
    case kServiceBluetoothPinAndBattery3:
    case kServiceBluetoothPinAndBattery4: return "Bluetooth PIN and battery";
    case kServiceRealTimeClock1:
    case kServiceRealTimeClock2: return "real-time clock";
    case kServiceBrailleControllerFirmware: return "braille controller firmware";
    case kServiceUsbControllerFirmware: return "USB controller firmware";
    case kServiceFolders1:
    case kServiceFolders2: return "folders";
    }
    // Reached by any value without a case, negative ones included, so the result is not empty for
    // any int.
    return "service " + std::to_string(service);
}

}  // namespace KvTool
