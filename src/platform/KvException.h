// The failure classes of the device library. Every failure is one of these,
// thrown by value and caught by reference; the class tells the kind of
// failure, the message (log tag + fixed English text) where and why.
#ifndef KV_PLATFORM_KVEXCEPTION_H
#define KV_PLATFORM_KVEXCEPTION_H

#include "platform/Text.h"

namespace KvCom {

// A failure's message: the log tag of the failing operation ("Class::method
// -- "), then the parts of its fixed text in order.
template <typename... Parts>
KvString taggedMessage(KvStringView tag, const Parts&... parts)
{
    KvString message(tag);
    (message.append(KvStringView(parts)), ...);
    return message;
}

// Throws Exception with that message.
template <typename Exception, typename... Parts>
[[noreturn]] void throwTagged(KvStringView tag, const Parts&... parts)
{
    throw Exception(taggedMessage(tag, parts...));
}

// Implemented by host programs that react to each failure class without
// inspecting types at run time. The slot order is part of the binary
// interface: reserved slots keep the positions of classes that no longer exist.
class ExceptionHandler {
public:
    virtual int handleFileNotFoundException() = 0;  // 0
    virtual int handleCannotOpenFileException() = 0;  // 1
    virtual int handleCannotWriteToFileException() = 0;  // 2
    virtual int handleCannotDeleteFileException() = 0;  // 3
    virtual int handleCannotReadFromFileException() = 0;  // 4
    virtual int handleCannotReadFileSizeException() = 0;  // 5
    virtual int reserved6() { return 0; }  // 6, no class
    virtual int reserved7() { return 0; }  // 7, no class
    virtual int reserved8() { return 0; }  // 8, no class
    virtual int handleUnableToOpenPortException() = 0;  // 9
    virtual int handleCannotWriteToPortException() = 0;  // 10
    virtual int handleCannotReadFromPortException() = 0;  // 11
    virtual int handleErrorOnInitializationException() = 0;  // 12
    virtual int reserved13() { return 0; }  // 13, no class
    virtual int handleErrorInProtocolException() = 0;  // 14
    virtual int reserved15() { return 0; }  // 15, no class
    virtual int handleLostConnectionException() = 0;  // 16
    virtual int handleFileAlreadyExitsOnDeviceException() = 0;  // 17
    virtual int handleFileNotFoundOnDeviceException() = 0;  // 18
    virtual int handleIllegalTargetFileNameException() = 0;  // 19
    virtual int handleIllegalSourceFileNameException() = 0;  // 20
    virtual int handleInvalidArgumentException() = 0;  // 21
    virtual int handleErrorOnDeviceException() = 0;  // 22
    virtual int handleMaxNumberOfBrailleTablesLoadedException() = 0;  // 23
    virtual int handleNotEnoughMemoryException() = 0;  // 24
    virtual int handleMaxNumberOfFilesLoadedException() = 0;  // 25
    virtual int reserved26() { return 0; }  // 26, no class
    virtual int handleMethodCollisionException() = 0;  // 27
    virtual int handleWrongCommandConfirmedException() = 0;  // 28
    virtual int handleTransmissionCanceledByUserException() = 0;  // 29
    virtual int handleWrongProtocolVersionException() = 0;  // 30
    virtual int handleNoHexFileFoundException() = 0;  // 31
    virtual int handleCannotSwitchToEpromException() = 0;  // 32
    virtual int handleCannotSwitchToFlashException() = 0;  // 33
    virtual int handleCannotSwitchFlashBanksException() = 0;  // 34
    virtual int handleCannotDeleteFlashException() = 0;  // 35
    virtual int handleErrorWhileLoadingHexFileException() = 0;  // 36
    virtual int handleNoDeviceFoundException() = 0;  // 37
    virtual int handleWrongAmountOfHexFilesException() = 0;  // 38
    virtual int handleHexFilesAreEmptyException() = 0;  // 39

    // Declared after the forty operations so that their slots stay first.
    virtual ~ExceptionHandler() = default;
};

class KvException {
public:
    static constexpr unsigned kMaxMessageLength = 512;

    KvException() noexcept;
    explicit KvException(KvStringView text) noexcept;
    explicit KvException(const char16_t* text) noexcept;
    KvException(const KvException& other) noexcept;
    KvException& operator=(const KvException& other) noexcept;

    virtual ~KvException();
    virtual void setMessage(KvStringView text) noexcept;
    virtual const char16_t* getMessage() const noexcept;
    virtual void getTypeName(char16_t* buffer, unsigned size) const noexcept;
    virtual int accept(ExceptionHandler* handler) = 0;

    void setMessage(const char16_t* text) noexcept { setMessage(KvStringView(text ? text : u"")); }

private:
    char16_t message[kMaxMessageLength + 1];
};

#define KV_ABSTRACT_EXCEPTION(Name, Base) \
    class Name : public Base {            \
    public:                               \
        using Base::Base;                 \
    };

#define KV_EXCEPTION(Name, Base, Slot)                                   \
    class Name : public Base {                                           \
    public:                                                              \
        using Base::Base;                                                \
        int accept(ExceptionHandler* handler) override                   \
        {                                                                \
            return handler ? handler->handle##Slot() : 0;                \
        }                                                                \
    };

// Classes without an operation of their own in ExceptionHandler.
#define KV_SILENT_EXCEPTION(Name, Base)                                  \
    class Name : public Base {                                           \
    public:                                                              \
        using Base::Base;                                                \
        int accept(ExceptionHandler*) override { return 0; }             \
    };

KV_ABSTRACT_EXCEPTION(PortException, KvException)
KV_EXCEPTION(UnableToOpenPortException, PortException, UnableToOpenPortException)
KV_EXCEPTION(ErrorOnInitializationException, PortException, ErrorOnInitializationException)
KV_EXCEPTION(CannotWriteToPortException, PortException, CannotWriteToPortException)
KV_EXCEPTION(CannotReadFromPortException, PortException, CannotReadFromPortException)
KV_ABSTRACT_EXCEPTION(FileException, KvException)
KV_EXCEPTION(CannotOpenFileException, FileException, CannotOpenFileException)
KV_EXCEPTION(CannotReadFileSizeException, FileException, CannotReadFileSizeException)
KV_EXCEPTION(CannotReadFromFileException, FileException, CannotReadFromFileException)
KV_EXCEPTION(CannotWriteToFileException, FileException, CannotWriteToFileException)
KV_EXCEPTION(CannotDeleteFileException, FileException, CannotDeleteFileException)
KV_EXCEPTION(FileNotFoundException, FileException, FileNotFoundException)
// Folder failures have no handler operation of their own; they share the
// one of the file-size failure, which the file transfer code handles alike.
KV_EXCEPTION(CannotChangeToDirectoryException, FileException, CannotReadFileSizeException)
// Thrown by no code of the library but caught by the folder-aware file
// transfers: kept beside its sibling so that such a catch is well defined.
KV_EXCEPTION(CannotMakeDirectoryException, FileException, CannotReadFileSizeException)
KV_ABSTRACT_EXCEPTION(ProtocolException, KvException)
KV_EXCEPTION(WrongProtocolVersionException, ProtocolException, WrongProtocolVersionException)
KV_EXCEPTION(ErrorInProtocolException, ProtocolException, ErrorInProtocolException)
KV_EXCEPTION(ErrorOnDeviceException, ProtocolException, ErrorOnDeviceException)
KV_EXCEPTION(WrongCommandConfirmedException, ProtocolException, WrongCommandConfirmedException)
KV_EXCEPTION(InvalidArgumentException, ProtocolException, InvalidArgumentException)
KV_EXCEPTION(IllegalSourceFileNameException, ProtocolException, IllegalSourceFileNameException)
KV_EXCEPTION(IllegalTargetFileNameException, ProtocolException, IllegalTargetFileNameException)
KV_EXCEPTION(FileAlreadyExitsOnDeviceException, ProtocolException, FileAlreadyExitsOnDeviceException)
KV_EXCEPTION(FileNotFoundOnDeviceException, ProtocolException, FileNotFoundOnDeviceException)
KV_EXCEPTION(NotEnoughMemoryException, ProtocolException, NotEnoughMemoryException)
KV_EXCEPTION(MaxNumberOfFilesLoadedException, ProtocolException, MaxNumberOfFilesLoadedException)
KV_EXCEPTION(MaxNumberOfBrailleTablesLoadedException, ProtocolException, MaxNumberOfBrailleTablesLoadedException)
KV_EXCEPTION(TransmissionCanceledByUserException, ProtocolException, TransmissionCanceledByUserException)
KV_EXCEPTION(MethodCollisionException, ProtocolException, MethodCollisionException)
KV_EXCEPTION(LostConnectionException, ProtocolException, LostConnectionException)
KV_SILENT_EXCEPTION(DeliveryYearNotAvailable, ProtocolException)
KV_SILENT_EXCEPTION(ErrorOnSettingSerialNumber, ProtocolException)
KV_SILENT_EXCEPTION(ErrorOnSettingBluetoothPin, ProtocolException)
KV_SILENT_EXCEPTION(ErrorOnReceivingBluetoothPin, ProtocolException)
KV_SILENT_EXCEPTION(ErrorOnReceivingBatteryInfo, ProtocolException)
KV_SILENT_EXCEPTION(ErrorStartingBatteryTestMode, ProtocolException)
KV_SILENT_EXCEPTION(ErrorOnSettingDateTime, ProtocolException)
KV_SILENT_EXCEPTION(ErrorOnReceivingDateTime, ProtocolException)
KV_ABSTRACT_EXCEPTION(FirmwareUpdateException, KvException)
KV_EXCEPTION(NoHexFileFoundException, FirmwareUpdateException, NoHexFileFoundException)
KV_EXCEPTION(HexFilesAreEmptyException, FirmwareUpdateException, HexFilesAreEmptyException)
KV_EXCEPTION(WrongAmountOfHexFilesException, FirmwareUpdateException, WrongAmountOfHexFilesException)
KV_EXCEPTION(NoDeviceFoundException, FirmwareUpdateException, NoDeviceFoundException)
KV_EXCEPTION(CannotSwitchToEpromException, FirmwareUpdateException, CannotSwitchToEpromException)
KV_EXCEPTION(CannotSwitchToFlashException, FirmwareUpdateException, CannotSwitchToFlashException)
KV_EXCEPTION(CannotSwitchFlashBanksException, FirmwareUpdateException, CannotSwitchFlashBanksException)
KV_EXCEPTION(CannotDeleteFlashException, FirmwareUpdateException, CannotDeleteFlashException)
KV_EXCEPTION(ErrorWhileLoadingHexFileException, FirmwareUpdateException, ErrorWhileLoadingHexFileException)
// A firmware file that fails the check made before the display is touched; a
// handler sees it as a file that could not be loaded.
KV_EXCEPTION(InvalidFirmwareFileException, FirmwareUpdateException, ErrorWhileLoadingHexFileException)
KV_ABSTRACT_EXCEPTION(ServiceInfoException, KvException)
KV_SILENT_EXCEPTION(WrongStreamSize, ServiceInfoException)
KV_SILENT_EXCEPTION(ServiceInfoCorrupted, ServiceInfoException)
KV_SILENT_EXCEPTION(ServiceInfoNotReceived, ServiceInfoException)
KV_SILENT_EXCEPTION(ServiceInfoNotSent, ServiceInfoException)
KV_ABSTRACT_EXCEPTION(DealerException, KvException)
KV_SILENT_EXCEPTION(DealerCreationException, DealerException)
KV_ABSTRACT_EXCEPTION(TextFileReaderException, KvException)
KV_SILENT_EXCEPTION(TextFileOpenException, TextFileReaderException)
KV_SILENT_EXCEPTION(TextFileReadException, TextFileReaderException)
KV_SILENT_EXCEPTION(TextFileCloseException, TextFileReaderException)

#undef KV_ABSTRACT_EXCEPTION
#undef KV_EXCEPTION
#undef KV_SILENT_EXCEPTION

}  // namespace KvCom

#endif
