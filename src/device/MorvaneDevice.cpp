/*
 * Drives one braille display over a COM or HID port by passing each request to a strategy chosen
 * from the display's type code and protocol version. Construction identifies the display on a
 * temporary port and builds the strategies; later operations open the port anew and close it when
 * they end. Operations run between beginTransaction and endTransaction, and portState decides who
 * holds the port. A monitor run on a detached thread gives way to an operation and is started
 * again after it, as long as a listener is set. The destructor waits for those threads before the
 * object goes.
 */
#include "device/MorvaneDevice.h"

#include <chrono>
#include <thread>

#include "device/DeviceModels.h"
#include "device/StrategySelection.h"
#include "firmware/FirmwareFileCheck.h"
#include "platform/Clock.h"
#include "platform/HidPort.h"
#include "platform/KvException.h"
#include "platform/PortFactory.h"
#include "protocol/ServiceNumbers.h"
#include "serviceinfo/ServiceInfo.h"

namespace KvCom {

namespace {

// Who holds the port; read and changed under portMutex. The mutex is not held during an operation
// or a run, so it is the state that keeps others out meanwhile.
enum PortState : int {
    Idle = 0,
    Operation = 1,
    // An operation has asked the monitor run to end and waits for its thread; the port stays open
    // and passes to that operation.
    StoppingMonitor = 2,
    // An operation holds the port and monitor mode is wanted afterwards.
    MonitorSuspended = 3,
    // The operation is over and its port still open, kept for a monitor thread that has been
    // started but has not yet claimed it.
    MonitorToResume = 4,
    Monitor = 5,
};

constexpr std::uint8_t kIdentify = 0xFF;
constexpr std::uint8_t kIdentified = 0xFE;
constexpr std::uint8_t kVersionRequest = 0x0C;
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kEnd = 0x16;

// Files the display digests after receiving them (help, ASCII and braille
// table files); the next command must wait for it.
constexpr std::uint32_t kSettleDelayMs = 3000;
const char16_t* const kSettlingExtensions[] = {u".hsf", u".asc", u".jbt"};

// Fixed names the files get on the display, whatever the local file is called; the copy, the
// install command and the deletion must all use the same one.
constexpr const char16_t* kBrailleFirmwareName = u"8051.hex";
constexpr const char16_t* kUsbFirmwareName = u"vnc2.rom";

// Matches an extension in any letter case and anywhere in the path, not just at its end:
// "Help.HSF" becomes "help.hsf" and matches. Only ASCII letters are folded, and a null path counts
// as empty and gives false.
bool needsSettleDelay(const char16_t* path)
{
    KvString lower(KvStringView(path ? path : u"").substr(0, MorvaneDevice::kPortNameSize));
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
    for (const char16_t* extension : kSettlingExtensions)
        if (lower.find(extension) != KvString::npos)
            return true;
    return false;
}

}  // namespace

// Construction

MorvaneDevice::MorvaneDevice(unsigned number) : comPortNumber(number)
{
    build(KvCom::openComPort(static_cast<int>(number)));
}

MorvaneDevice::MorvaneDevice(const char16_t* hidDevicePath)
{
    // The product ID is required by the parser but not used here; a path that does not parse is
    // refused before any port is opened.
    std::uint16_t productId = 0;
    if (!parseHidDevicePath(hidDevicePath, productId))
        throw NoDeviceFoundException();
    portName = KvString(KvStringView(hidDevicePath).substr(0, kPortNameSize - 1));
    build(KvCom::openHidPort(portName.c_str()));
}

void MorvaneDevice::build(std::unique_ptr<SerialPort> temporaryPort)
{
    // The order matters: the type must be stored before the creators run, since they choose by it,
    // and the version must be known too. The temporary port is owned by the parameter and closes
    // with it, also when something here throws, so the device holds no port between operations.
    deviceType = identifyDevice(*temporaryPort);
    if (deviceType == 0)
        throw NoDeviceFoundException();
    int version = requestProtocolVersion(*temporaryPort);
    protocolVersion = version;
    createStrategies(*temporaryPort, version);
}

void MorvaneDevice::createStrategies(SerialPort& temporaryPort, int version)
{
    createServiceInfoStrategy(version);
    // The one creator that needs the open port, because a serial number strategy may read the
    // number while it is constructed (the INFO one does). Later queries are then answered from
    // that stored copy.
    createSerialNumberStrategy(temporaryPort, version);
    createFirmwareUploadStrategy(version);
    createFileTransferStrategy(version);
    createMaintenanceStrategy(version);
    createMonitorModeStrategy(version);
}

// Copies the settings and clones the strategies, but neither the open port nor its state: the copy
// opens a port of its own when it first needs one. The listener is taken over without a monitor
// thread being started for it.
MorvaneDevice::MorvaneDevice(const MorvaneDevice& other)
    : serviceInfoStrategy(other.serviceInfoStrategy->clone()),
      serialNumberStrategy(other.serialNumberStrategy->clone()),
      fileTransferStrategy(other.fileTransferStrategy->clone()),
      maintenanceStrategy(other.maintenanceStrategy->clone()),
      monitorModeStrategy(other.monitorModeStrategy->clone()),
      comPortNumber(other.comPortNumber),
      deviceType(other.deviceType),
      protocolVersion(other.protocolVersion),
      portName(other.comPortNumber == 0 ? other.portName : KvString()),
      monitorListener(other.monitorListener.load())
{
    // The upload strategy belongs to its device, so the copy gets its own.
    firmwareUploadStrategy = StrategySelection::firmwareUploadStrategy(deviceType, *this);
}

// The caller owns the new device and must delete it.
MorvaneDevice* MorvaneDevice::clone() const
{
    return new MorvaneDevice(*this);
}

MorvaneDevice::~MorvaneDevice()
{
    // Must come first: the monitor threads are detached and use this object, its strategies and
    // its port until they have counted themselves out.
    waitForMonitorThreads();
    KvLock lock(portMutex);
    port.reset();
}

// Handshakes

std::uint8_t MorvaneDevice::identifyDevice(SerialPort& p)
{
    // Sends 0xFF and expects 0xFE followed by the type code. Silence or a wrong first byte gives
    // 0, which build and its callers take as no display found; a type code of 0 therefore counts
    // the same. Only a port that cannot be written passes its own exception on.
    try {
        p.purge();
        p.writeByte(kIdentify);
        if (p.readByte() != kIdentified)
            return 0;
        return p.readByte();
    } catch (const CannotWriteToPortException&) {
        throw;
    } catch (const KvException&) {
        return 0;
    }
}

int MorvaneDevice::requestProtocolVersion(SerialPort& p)
{
    int version = 0;
    try {
        p.purge();
        p.writeByte(kVersionRequest);
        std::uint8_t answer[5];
        // The expected answer is 06 0C hi lo 16; -1 marks the two version bytes, which may hold
        // anything. The first mismatch ends the reading, so a wrong byte does not cost a wait for
        // the rest.
        const int fixed[5] = {kAck, kVersionRequest, -1, -1, kEnd};
        bool accepted = true;
        for (int i = 0; i < 5; ++i) {
            answer[i] = p.readByte();
            if (fixed[i] >= 0 && answer[i] != fixed[i]) {
                accepted = false;
                break;
            }
        }
        if (accepted) {
            // A signed word: from 0x8000 on the version is negative.
            version = static_cast<std::int16_t>(static_cast<std::uint16_t>(answer[2] << 8 | answer[3]));
            // The version is already set here, so a failure while acknowledging is swallowed below
            // and the version still returned. The bytes 01 02 give 258, FF FF give -1; 0 stands
            // for no usable answer.
            p.writeByte(kAck);
            p.writeByte(kEnd);
        }
    } catch (const KvException&) {
    }
    // Clears what a broken answer left on the line, which the next exchange on this port would
    // otherwise read as its own. Failing to do so does not cost the version.
    try {
        p.purge();
    } catch (const KvException&) {
    }
    return version;
}

// Strategy creators

ServiceInfoMaintenanceStrategy* MorvaneDevice::createServiceInfoStrategy(int version)
{
    // Like the other creators, this replaces the strategy the device owns and returns a borrowed
    // pointer, valid until the strategy is replaced or the device is destroyed.
    serviceInfoStrategy = StrategySelection::serviceInfoStrategy(deviceType, version);
    return serviceInfoStrategy.get();
}

SerialNumberRequestStrategy* MorvaneDevice::createSerialNumberStrategy(SerialPort& p, int version)
{
    serialNumberStrategy = StrategySelection::serialNumberStrategy(deviceType, version, p);
    return serialNumberStrategy.get();
}

FirmwareUploadStrategy* MorvaneDevice::createFirmwareUploadStrategy(int)
{
    firmwareUploadStrategy = StrategySelection::firmwareUploadStrategy(deviceType, *this);
    return firmwareUploadStrategy.get();
}

FileTransferStrategy* MorvaneDevice::createFileTransferStrategy(int version)
{
    fileTransferStrategy = StrategySelection::fileTransferStrategy(deviceType, version);
    return fileTransferStrategy.get();
}

DeviceMaintenanceStrategy* MorvaneDevice::createMaintenanceStrategy(int version)
{
    maintenanceStrategy = StrategySelection::maintenanceStrategy(deviceType, version);
    return maintenanceStrategy.get();
}

MonitorModeStrategy* MorvaneDevice::createMonitorModeStrategy(int)
{
    monitorModeStrategy = StrategySelection::monitorModeStrategy(deviceType);
    return monitorModeStrategy.get();
}

// Queries

bool MorvaneDevice::isServiceSupported(int service) const
{
    // Needs no port: a service counts as supported as soon as one of the six strategies claims it.
    return service == kServiceEveryDevice || serviceInfoStrategy->isServiceSupported(service) ||
           serialNumberStrategy->isServiceSupported(service) || firmwareUploadStrategy->isServiceSupported(service) ||
           fileTransferStrategy->isServiceSupported(service) || maintenanceStrategy->isServiceSupported(service) ||
           monitorModeStrategy->isServiceSupported(service);
}

bool MorvaneDevice::supportsExtendedFileTransfer() const
{
    return isServiceSupported(kServiceFolders1) && isServiceSupported(kServiceFolders2);
}

KvString MorvaneDevice::getDeviceName(DeviceNameSource* source) const
{
    // This type has no fixed name, so the caller's source supplies it; without a source the name
    // is empty, as it is for a type code unknown to the model table.
    if (deviceType == DeviceModels::kQuenby)
        return source ? source->getDeviceName() : KvString();
    const char16_t* name = DeviceModels::modelName(deviceType);
    return name ? KvString(name) : KvString();
}

int MorvaneDevice::getNumberOfCells() const
{
    return DeviceModels::numberOfCells(deviceType);
}

bool MorvaneDevice::isBusy()
{
    KvLock lock(portMutex);
    // These are exactly the states in which a new operation would get a MethodCollisionException.
    // A monitor run, or one about to resume, does not count as busy, because an operation may push
    // it aside.
    return portState == Operation || portState == StoppingMonitor || portState == MonitorSuspended;
}

// Port ownership

std::unique_ptr<SerialPort> MorvaneDevice::openPort()
{
    // Port number 0 marks a HID display, which is reached by its device path instead.
    if (comPortNumber == 0)
        return KvCom::openHidPort(portName.c_str());
    return KvCom::openComPort(static_cast<int>(comPortNumber));
}

void MorvaneDevice::closePortLocked()
{
    port.reset();
}

// True means the caller now holds the open port and must call endTransaction with the same monitor
// flag. False goes to monitor threads only: they end without a run, and the state already provides
// for monitor mode or another run has the port. An operation that cannot have the port gets an
// exception instead. The mutex is locked by hand because the paths release it at different points,
// one of them before a long wait.
bool MorvaneDevice::beginTransaction(KvStringView tag, bool monitor)
{
    portMutex.lock();
    switch (portState) {
    case Idle:
        try {
            port = openPort();
        } catch (...) {
            // The state is still Idle here, so a port that failed to open can be tried again by
            // the next caller.
            portMutex.unlock();
            throw;
        }
        portState = monitor ? Monitor : Operation;
        if (monitor)
            monitorModeStrategy->announceRun();
        portMutex.unlock();
        return true;
    case Operation:
        if (monitor) {
            // Monitor mode starts when that operation ends.
            portState = MonitorSuspended;
            portMutex.unlock();
            return false;
        }
        break;
    case StoppingMonitor:
    // An operation already has the port, or is about to get it, and will start a monitor thread
    // when it ends, so this one can simply leave.
    case MonitorSuspended:
        if (monitor) {
            portMutex.unlock();
            return false;
        }
        break;
    case MonitorToResume:
        // The port is still open from the last operation. If another operation arrives before the
        // monitor thread, it takes the port over and monitor mode stays suspended; the late thread
        // then finds MonitorSuspended and gives up, and the end of that operation starts a new
        // one.
        portState = monitor ? Monitor : MonitorSuspended;
        if (monitor)
            monitorModeStrategy->announceRun();
        portMutex.unlock();
        return true;
    case Monitor:
        if (monitor) {
            portMutex.unlock();
            return false;
        }
        portState = StoppingMonitor;
        // Reset while the mutex is held: the monitor thread needs the same mutex to set the event
        // in endTransaction, so its signal cannot come before the reset and be lost. The mutex
        // must then be free during the wait, or that thread could never get there.
        monitorEndedEvent.reset();
        portMutex.unlock();
        try {
            monitorModeStrategy->stopMonitorMode();
        } catch (const KvException&) {
            // The run ends by itself then (a strategy that refuses to stop
            // never started one); its thread still signals the event.
        }
        // After this the state is MonitorSuspended and the port is still open, both left so by the
        // monitor thread for this operation.
        monitorEndedEvent.wait();
        return true;
    default:
        break;
    }
    // Reached by operations only, when another one holds the port or is waiting for it.
    portMutex.unlock();
    throw MethodCollisionException(taggedMessage(tag, u"\n\nPort is blocked by other transfer transaction.\n\n"));
}

void MorvaneDevice::endTransaction(bool monitor)
{
    KvLock lock(portMutex);
    if (monitor) {
        // An operation is waiting for this run to end: the port is handed over open instead of
        // being closed and opened again. Without a waiter the run ended by itself and the port is
        // closed.
        if (portState == StoppingMonitor) {
            portState = MonitorSuspended;
        } else {
            closePortLocked();
            portState = Idle;
        }
        monitorEndedEvent.set();
        return;
    }
    // The listener decides whether monitor mode resumes: stopMonitorMode clears it during an
    // operation, and the port is then closed as after any other one.
    if (portState == MonitorSuspended && monitorListener.load()) {
        // Set before the thread starts. The thread blocks on portMutex until this method returns
        // and then finds the state that gives it the open port. If no thread can be started, the
        // port is closed below.
        portState = MonitorToResume;
        if (startMonitorThread())
            return;
    }
    closePortLocked();
    portState = Idle;
}

bool MorvaneDevice::startMonitorThread()
{
    {
        std::lock_guard<std::mutex> g(threadsLock);
        // Counted before the thread exists, so that the destructor cannot overlook one that is
        // just starting; the handler below takes the count back when the start fails.
        ++liveMonitorThreads;
    }
    try {
        std::thread([this] {
            startMonitorModeThreadFunction(this);
            std::lock_guard<std::mutex> g(threadsLock);
            --liveMonitorThreads;
            // Notified with the lock still held: a destructor that saw the count at zero could
            // otherwise destroy the condition variable while this thread is still using it.
            threadsDone.notify_all();
        }).detach();
        return true;
    } catch (...) {
        std::lock_guard<std::mutex> g(threadsLock);
        --liveMonitorThreads;
        threadsDone.notify_all();
        return false;
    }
}

void MorvaneDevice::startMonitorModeThreadFunction(MorvaneDevice* device)
{
    bool holdsPort = false;
    MonitorModeListener* listener = nullptr;
    try {
        holdsPort = device->beginTransaction(u"MorvaneDevice::startMonitorModeThreadFunction--", true);
        // Monitor mode may have been stopped while this thread waited for
        // the port; a run without a listener would have nobody to tell.
        listener = device->monitorListener.load();
        if (holdsPort && listener)
            device->monitorModeStrategy->startMonitorMode(*device->port, listener, device);
    } catch (...) {
        // A port that fails ends the run quietly; what else ended it (a
        // listener that threw) the strategy keeps for stopMonitorMode.
    }
    // Monitor mode is over after such a failure: no operation resumes it
    // with that listener, and the caller sees it off.
    if (holdsPort && listener && device->monitorModeStrategy->runFailed())
        device->monitorListener.compare_exchange_strong(listener, nullptr);
    // Comes before the port is given back: once it is, an operation such as updateDeviceProperties
    // may replace monitorModeStrategy, and this thread must be done with it by then.
    if (holdsPort)
        device->monitorModeStrategy->withdrawRun();
    // Only a thread that got the port gives it back: after a failed opening
    // another operation may hold the port by now.
    if (holdsPort)
        device->endTransaction(true);
}

void MorvaneDevice::waitForMonitorThreads()
{
    std::unique_lock<std::mutex> g(threadsLock);
    if (liveMonitorThreads == 0)
        return;
    // Without a listener a thread that gets the port late starts no run, and an operation that
    // ends resumes none.
    monitorListener.store(nullptr);
    while (liveMonitorThreads > 0) {
        // Released during the stop, because a thread that finishes needs this lock to count itself
        // out.
        g.unlock();
        try {
            monitorModeStrategy->stopMonitorMode();
        } catch (...) {
        }
        g.lock();
        // A stop that came before the run began finds nothing to stop; ask again.
        threadsDone.wait_for(g, std::chrono::milliseconds(50));
    }
}

template <class Body>
void MorvaneDevice::transaction(const char16_t* tag, Body&& body)
{
    // Stays outside the try: when it throws, this operation never had the port, and ending the
    // transaction would close the port of whoever holds it.
    beginTransaction(tag, false);
    try {
        body(*port);
    } catch (...) {
        endTransaction(false);
        throw;
    }
    endTransaction(false);
}

void MorvaneDevice::reopenPort(SerialPort*& newPort, const char16_t* path)
{
    // Called while an operation holds the port; taking the mutex works because a transaction does
    // not keep it locked. The old port object is destroyed here, so the caller must drop any
    // reference to it and go on with newPort. If opening fails, no port is left and portName keeps
    // the old path for the next operation.
    KvLock lock(portMutex);
    port.reset();
    KvString target(KvStringView(path ? path : u"").substr(0, kPortNameSize - 1));
    port = KvCom::openHidPort(target.c_str());
    portName = target;
    newPort = port.get();
}

// File operations

void MorvaneDevice::receiveFile(const char16_t* localPath, const char16_t* targetName, int tableNumber,
                                int attribute, FileTransferSink* sink)
{
    // The names are the display's view: receiveFile sends a local file to the display, sendFile
    // fetches one from it. The local path, not the target name, decides about the delay.
    bool settle = needsSettleDelay(localPath);
    transaction(u"MorvaneDevice::receiveFile -- ", [&](SerialPort& p) {
        fileTransferStrategy->receiveFile(p, &strategyView, localPath, targetName, tableNumber, attribute, sink);
        // Waits inside the transaction, so the port stays taken: another operation tried in these
        // three seconds is refused rather than sent to a display still at work. A failed transfer
        // skips the wait.
        if (settle)
            sleepMs(kSettleDelayMs);
    });
}

void MorvaneDevice::sendFile(const char16_t* sourceName, const char16_t* localTargetPath, std::uint64_t expectedSize,
                             FileTransferSink* sink)
{
    transaction(u"MorvaneDevice::sendFile -- ", [&](SerialPort& p) {
        fileTransferStrategy->sendFile(p, &strategyView, sourceName, localTargetPath, expectedSize, sink);
    });
}

int MorvaneDevice::sendFileList(DeviceFileList* list)
{
    // Without a list there is nothing to fill, so the port is not even opened.
    if (!list)
        return 0;
    int count = 0;
    transaction(u"MorvaneDevice::sendFileList -- ",
                [&](SerialPort& p) { count = fileTransferStrategy->sendFileList(p, *list); });
    return count;
}

void MorvaneDevice::sendDiskSpace(std::uint64_t& first, std::uint64_t& freeSpace)
{
    transaction(u"MorvaneDevice::sendDiskSpace -- ",
                [&](SerialPort& p) { fileTransferStrategy->sendDiskSpace(p, first, freeSpace); });
}

void MorvaneDevice::deleteFile(const char16_t* name)
{
    transaction(u"MorvaneDevice::deleteFile -- ", [&](SerialPort& p) { fileTransferStrategy->deleteFile(p, name); });
}

void MorvaneDevice::renameFile(const char16_t* oldName, const char16_t* newName)
{
    transaction(u"MorvaneDevice::renameFile -- ",
                [&](SerialPort& p) { fileTransferStrategy->renameFile(p, oldName, newName); });
}

bool MorvaneDevice::usesTableNumber() const
{
    return fileTransferStrategy->usesTableNumber();
}

void MorvaneDevice::cancelTransfer()
{
    // Works without a transaction, since the transfer to be cancelled holds the port and a second
    // operation would be refused. Both strategies are asked because nothing here records which of
    // them is at work.
    firmwareUploadStrategy->cancel();
    fileTransferStrategy->cancel();
}

// Monitor mode

void MorvaneDevice::startMonitorMode(MonitorModeListener* listener)
{
    // A failure of an earlier run that nobody stopped is of no interest now.
    monitorModeStrategy->takeRunFailure();
    // Stored before the thread starts, as the thread looks it up. If an operation holds the port,
    // the thread only marks monitor mode as wanted and leaves; a run already in progress keeps the
    // listener it was started with.
    monitorListener.store(listener);
    startMonitorThread();
}

void MorvaneDevice::stopMonitorMode()
{
    // Forgotten before the run is stopped: a monitor thread that gets the
    // port after the stop then finds no listener and starts no run.
    MonitorModeListener* listener = monitorListener.exchange(nullptr);
    try {
        monitorModeStrategy->stopMonitorMode();
    } catch (...) {
        // A strategy that refuses to stop keeps monitor mode wanted.
        MonitorModeListener* none = nullptr;
        // Puts the old listener back only if the slot is still empty, so that one set by another
        // thread in the meantime is not overwritten.
        monitorListener.compare_exchange_strong(none, listener);
        throw;
    }
    // The run is over now (unless this is the listener stopping its own
    // run); what ended it, if that was not a stop, reaches the caller here.
    if (std::exception_ptr failure = monitorModeStrategy->takeRunFailure())
        std::rethrow_exception(failure);
}

// Maintenance

void MorvaneDevice::receiveBrailleTable(const std::uint8_t* table, const char16_t* name, int slot,
                                        bool backwardSearch)
{
    transaction(u"MorvaneDevice::receiveBrailleTable -- ",
                [&](SerialPort& p) { maintenanceStrategy->receiveBrailleTable(p, table, name, slot, backwardSearch); });
}

bool MorvaneDevice::usesBrailleTableSlots() const
{
    return maintenanceStrategy->usesBrailleTableSlots();
}

void MorvaneDevice::getUsedBrailleTables(int& first, int& second)
{
    // Like the other maintenance calls, this opens the port for one exchange and closes it again;
    // what a display cannot do is left to its strategy to refuse.
    transaction(u"MorvaneDevice::getUsedBrailleTables -- ",
                [&](SerialPort& p) { maintenanceStrategy->getUsedBrailleTables(p, first, second); });
}

void MorvaneDevice::activateBrailleTable(int slot)
{
    transaction(u"MorvaneDevice::activateBrailleTable -- ",
                [&](SerialPort& p) { maintenanceStrategy->activateBrailleTable(p, slot); });
}

void MorvaneDevice::getBrailleTablesNames(BrailleTableNames& names)
{
    transaction(u"MorvaneDevice::getBrailleTablesNames -- ",
                [&](SerialPort& p) { maintenanceStrategy->getBrailleTablesNames(p, names); });
}

void MorvaneDevice::deleteFlash()
{
    transaction(u"MorvaneDevice::deleteFlash -- ", [&](SerialPort& p) { maintenanceStrategy->deleteFlash(p); });
}

void MorvaneDevice::doFactoryReset()
{
    transaction(u"MorvaneDevice::doFactoryReset -- ", [&](SerialPort& p) { maintenanceStrategy->doFactoryReset(p); });
}

void MorvaneDevice::setBluetoothPin(const char16_t* pin)
{
    transaction(u"MorvaneDevice::setBluetoothPin -- ",
                [&](SerialPort& p) { maintenanceStrategy->setBluetoothPin(p, pin); });
}

void MorvaneDevice::getBluetoothPin(char16_t* buffer, unsigned size)
{
    transaction(u"MorvaneDevice::getBluetoothPin -- ",
                [&](SerialPort& p) { maintenanceStrategy->getBluetoothPin(p, buffer, size); });
}

void MorvaneDevice::requestBatteryInfo(BatteryInfo* info)
{
    transaction(u"MorvaneDevice::requestBatteryInfo -- ",
                [&](SerialPort& p) { maintenanceStrategy->requestBatteryInfo(p, info); });
}

void MorvaneDevice::startBatteryTestMode()
{
    transaction(u"MorvaneDevice::startBatteryTestMode -- ",
                [&](SerialPort& p) { maintenanceStrategy->startBatteryTestMode(p); });
}

void MorvaneDevice::setRealTimeClock(const std::uint8_t* dateTime)
{
    transaction(u"MorvaneDevice::setRealTimeClock -- ",
                [&](SerialPort& p) { maintenanceStrategy->setRealTimeClock(p, dateTime); });
}

void MorvaneDevice::getRealTimeClock(DeviceDateTime* dateTime)
{
    transaction(u"MorvaneDevice::getRealTimeClock -- ",
                [&](SerialPort& p) { maintenanceStrategy->getRealTimeClock(p, dateTime); });
}

// Serial number

KvString MorvaneDevice::getSerialNumber(int) const
{
    // Answered from the strategy without the port, so it also works while an operation or a
    // monitor run holds it. It may throw when no number could be read, as the INFO strategy does.
    return serialNumberStrategy->getSerialNumber();
}

void MorvaneDevice::setSerialNumber(KvStringView text)
{
    transaction(u"MorvaneDevice::setSerialNumber -- ",
                [&](SerialPort& p) { serialNumberStrategy->setSerialNumber(p, text); });
}

bool MorvaneDevice::hasValidSerialNumber() const
{
    return serialNumberStrategy->hasValidSerialNumber();
}

bool MorvaneDevice::hasDefaultSerialNumber() const
{
    return serialNumberStrategy->hasDefaultSerialNumber();
}

int MorvaneDevice::getDeliveryYear() const
{
    return serialNumberStrategy->getDeliveryYear();
}

// Firmware

void MorvaneDevice::loadFirmware(const char16_t* path, FirmwareUploadSink* sink)
{
    transaction(u"MorvaneDevice::loadFirmware -- ",
                [&](SerialPort& p) { firmwareUploadStrategy->loadFirmware(p, path, sink); });
}

void MorvaneDevice::loadBrailleFirmware(const char16_t* path, SecondaryFirmwareUploadProgressSink* sink)
{
    loadSecondaryFirmware(u"MorvaneDevice::loadBrailleFirmware -- ", kBrailleFirmwareName, BrailleController, path,
                          sink);
}

void MorvaneDevice::loadUsbFirmware(const char16_t* path, SecondaryFirmwareUploadProgressSink* sink)
{
    loadSecondaryFirmware(u"MorvaneDevice::loadUsbFirmware -- ", kUsbFirmwareName, UsbController, path, sink);
}

void MorvaneDevice::loadSecondaryFirmware(const char16_t* tag, const char16_t* displayFileName, int target,
                                          const char16_t* path, SecondaryFirmwareUploadProgressSink* sink)
{
    std::unique_ptr<SecondaryUploadProgressHelper> adapter;
    if (sink)
        adapter = std::make_unique<SecondaryUploadProgressHelper>(sink, target);
    // Begun before the checks, so that updateDeviceProperties cannot replace the strategies
    // between the check and their use.
    beginTransaction(tag, false);
    bool uploaded = false;
    try {
        // Nothing goes onto the display unless it can install the file, and
        // the file passes its check before a byte is sent.
        const int service =
            target == BrailleController ? kServiceBrailleControllerFirmware : kServiceUsbControllerFirmware;
        if (!firmwareUploadStrategy->isServiceSupported(service))
            throw WrongProtocolVersionException(KvString(tag) +
                                                u"Service isn't supported for currently selected device.");
        requireGoodFirmware(target == BrailleController ? checkHexFirmwareFile(path, FirmwareTarget::BrailleController)
                                                       : checkRomFirmwareFile(path),
                            tag);
        fileTransferStrategy->receiveFile(*port, &strategyView, path, displayFileName, 0, 1, adapter.get());
        // From here on a failure must remove the file from the display. While it is false, as
        // after an unsupported service, a bad file or a broken transfer, no deletion is tried.
        uploaded = true;
        SecondaryFirmwareUploadProgressSink* progress = adapter.get();
        if (target == BrailleController)
            firmwareUploadStrategy->executeBrailleFirmwareUpdate(*port, displayFileName, progress);
        else
            firmwareUploadStrategy->executeUsbFirmwareUpdate(*port, displayFileName, progress);
        fileTransferStrategy->deleteFile(*port, displayFileName);
    } catch (...) {
        adapter.reset();
        if (uploaded) {
            // A failure of the clean-up is swallowed so that the caller gets the error that ended
            // the upload. The port is still held here, which the deletion needs.
            try {
                fileTransferStrategy->deleteFile(*port, displayFileName);
            } catch (...) {
            }
        }
        endTransaction(false);
        throw;
    }
    endTransaction(false);
}

void MorvaneDevice::updateDeviceProperties()
{
    const char16_t* tag = u"MorvaneDevice::updateDeviceProperties -- ";
    beginTransaction(tag, false);
    try {
        int version = requestProtocolVersion(*port);
        // Stricter than construction, which accepts 0 as a display without a version: here 0 or a
        // negative version leaves the present strategies in place and reports a lost connection.
        if (version < 1)
            throw LostConnectionException(taggedMessage(tag, u"\n\nCannot get updated protocol version.\n\n"));
        // The old set stays in place until the new one is complete.
        auto serviceInfo = StrategySelection::serviceInfoStrategy(deviceType, version);
        auto serial = StrategySelection::serialNumberStrategy(deviceType, version, *port);
        auto firmware = StrategySelection::firmwareUploadStrategy(deviceType, *this);
        auto files = StrategySelection::fileTransferStrategy(deviceType, version);
        auto maintenance = StrategySelection::maintenanceStrategy(deviceType, version);
        auto monitor = StrategySelection::monitorModeStrategy(deviceType);
        // Moving the pointers cannot throw, so a failure while building leaves the whole old set
        // and never a mixture. The type code is not asked for again; only the version may have
        // changed.
        serviceInfoStrategy = std::move(serviceInfo);
        serialNumberStrategy = std::move(serial);
        firmwareUploadStrategy = std::move(firmware);
        fileTransferStrategy = std::move(files);
        maintenanceStrategy = std::move(maintenance);
        monitorModeStrategy = std::move(monitor);
        protocolVersion = version;
    } catch (...) {
        endTransaction(false);
        throw;
    }
    // Ends after the exchange, so a monitor run resumed from here already uses the new monitor
    // strategy.
    endTransaction(false);
}

// Service information

void MorvaneDevice::receiveServiceInformation(const ServiceInfo& info)
{
    transaction(u"MorvaneDevice::receiveServiceInformation -- ",
                [&](SerialPort& p) { serviceInfoStrategy->receiveServiceInformation(p, info); });
}

void MorvaneDevice::sendServiceInformation(ServiceInfo& info)
{
    transaction(u"MorvaneDevice::sendServiceInformation -- ",
                [&](SerialPort& p) { serviceInfoStrategy->sendServiceInformation(p, info); });
}

void MorvaneDevice::getServiceInformationAndSerialNumber(ServiceInfo& info, char16_t* serialNumber)
{
    transaction(u"MorvaneDevice::getServiceInformationAndSerialNumber -- ", [&](SerialPort& p) {
        // The number is optional: a null buffer skips it, and a display without a readable number
        // gives an empty text while the service information is still fetched. Otherwise the buffer
        // must hold kSerialNumberBufferSize characters.
        if (serialNumber) {
            try {
                copyText(serialNumber, kSerialNumberBufferSize, serialNumberStrategy->getSerialNumber());
            } catch (...) {
                serialNumber[0] = 0;
            }
        }
        serviceInfoStrategy->sendServiceInformation(p, info);
    });
}

}  // namespace KvCom
