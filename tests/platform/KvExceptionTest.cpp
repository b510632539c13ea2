/*
 * Pins down what callers may rely on in the exception classes: how messages are cut and copied,
 * how type names are written, which base class catches what, and which handler operation accept
 * reaches. For the last of these, slotOf creates an exception, passes a RecordingHandler to accept
 * through the base class and returns the slot that was noted. The numbers given to KV_SLOT and
 * those expected in the table have to be changed together.
 */
#include "platform/KvException.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>


using namespace KvCom;

namespace {

// The arguments are swapped for the string constructor, which takes the count first.
KvString repeat(char16_t c, std::size_t n) { return KvString(n, c); }

TEST(KvException, MessageIsCutAt512CharactersAndAlwaysTerminated)
{
    struct Case { const char* name; std::size_t length; std::size_t stored; };
    // At most 512 characters are kept, with the terminator after them. A text of 512 survives
    // whole, while one of 513 loses its last character.
    const Case cases[] = {{"empty", 0, 0}, {"short", 5, 5}, {"exactly512", 512, 512},
                          {"513", 513, 512}, {"2000", 2000, 512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KvString text = repeat(u'x', c.length);
        ErrorInProtocolException e(text);
        EXPECT_EQ(textLength(e.getMessage()), c.stored);
        // Checked for short texts too, so the unit at index 512 has to be zero whatever the
        // length, not just the one that ends the text.
        EXPECT_EQ(e.getMessage()[512], 0);
        EXPECT_EQ(KvString(e.getMessage()), text.substr(0, c.stored));

        ErrorInProtocolException viaSet;
        // The longer text goes in first so that remains of it would show. With the five-character
        // row, a missing terminator would leave "xxxxx" followed by "ous text that is longer".
        viaSet.setMessage(u"previous text that is longer");
        viaSet.setMessage(text);
        EXPECT_EQ(KvString(viaSet.getMessage()), text.substr(0, c.stored));
    }
}

TEST(KvException, EmptyAndNullMessages)
{
    NoDeviceFoundException none;
    EXPECT_EQ(KvString(none.getMessage()), u"");
    // The variable gives the null a character pointer type, so that it reaches the constructor as
    // a text. It has to end up as an empty message, just like no text at all.
    const char16_t* nothing = nullptr;
    NoDeviceFoundException fromNull(nothing);
    EXPECT_EQ(KvString(fromNull.getMessage()), u"");
}

TEST(KvException, CopyCarriesTheWholeMessage)
{
    CannotReadFromPortException original(u"WinSerialPort::readBuffer --  Error while reading from port \"\\\\.\\COM3\".");
    CannotReadFromPortException copy(original);
    EXPECT_EQ(KvString(copy.getMessage()), KvString(original.getMessage()));
    // Changing the original after the copy shows that each object has its own text. With a shared
    // buffer both would now read "changed" and the comparison below would fail.
    original.setMessage(u"changed");
    EXPECT_NE(KvString(copy.getMessage()), KvString(original.getMessage()));
}

// The size passed to getTypeName counts the terminator. The name is written whole or not at all:
// for a name of n characters a size of n + 1 is enough, while a size of n yields an empty string
// and no shortened name.
TEST(KvException, TypeNameNeedsRoomForItsTerminator)
{
    FileNotFoundException e(u"x");
    char16_t full[600];
    e.getTypeName(full, 600);
    std::size_t length = textLength(full);
    ASSERT_GT(length, 0u);

    // Every class reports the same name.
    char16_t other[600];
    LostConnectionException(u"y").getTypeName(other, 600);
    EXPECT_EQ(KvString(other), KvString(full));

    char16_t exact[600];
    // The filler makes units that the call did not write recognizable.
    for (auto& ch : exact) ch = u'#';
    e.getTypeName(exact, static_cast<unsigned>(length + 1));
    EXPECT_EQ(KvString(exact), KvString(full));

    // Tries one unit too few and then the smallest size that can hold a terminator. In both cases
    // just index 0 may change, so the filler at index 1 has to survive.
    for (unsigned size : {static_cast<unsigned>(length), 1u}) {
        char16_t shortBuffer[600];
        for (auto& ch : shortBuffer) ch = u'#';
        e.getTypeName(shortBuffer, size);
        EXPECT_EQ(shortBuffer[0], 0) << "size " << size;
        EXPECT_EQ(shortBuffer[1], u'#') << "nothing else is written, size " << size;
    }
}

// Reports whether the thrown object can be caught as E, which holds for E itself and for classes
// publicly derived from it. E has to be named by the caller, while F is deduced from the lambda.
// Another exception and no exception both give false, so an EXPECT_FALSE does not tell these two
// apart.
template <class E, class F>
bool caughtAs(F&& thrower)
{
    try {
        thrower();
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
    return false;
}

// Code that catches a base class depends on these relations; moving a class below another base
// would let its exceptions slip past such handlers without a compile error.
TEST(KvException, CatchByBaseClass)
{
    EXPECT_TRUE(caughtAs<PortException>([] { throw UnableToOpenPortException(u"a"); }));
    EXPECT_TRUE(caughtAs<PortException>([] { throw ErrorOnInitializationException(u"a"); }));
    EXPECT_TRUE(caughtAs<PortException>([] { throw CannotWriteToPortException(u"a"); }));
    EXPECT_TRUE(caughtAs<PortException>([] { throw CannotReadFromPortException(u"a"); }));
    // The counterexample: a failure with a file must not be taken for one with a port.
    EXPECT_FALSE(caughtAs<PortException>([] { throw CannotOpenFileException(u"a"); }));
    EXPECT_TRUE(caughtAs<FileException>([] { throw CannotChangeToDirectoryException(u"a"); }));
    EXPECT_TRUE(caughtAs<FileException>([] { throw CannotMakeDirectoryException(u"a"); }));
    EXPECT_TRUE(caughtAs<ProtocolException>([] { throw ErrorOnReceivingDateTime(u"a"); }));
    EXPECT_TRUE(caughtAs<FirmwareUpdateException>([] { throw NoDeviceFoundException(); }));
    EXPECT_TRUE(caughtAs<ServiceInfoException>([] { throw ServiceInfoCorrupted(); }));
    EXPECT_TRUE(caughtAs<DealerException>([] { throw DealerCreationException(); }));
    EXPECT_TRUE(caughtAs<TextFileReaderException>([] { throw TextFileCloseException(); }));
    EXPECT_TRUE(caughtAs<KvException>([] { throw TextFileReadException(); }));
    EXPECT_TRUE(caughtAs<KvException>([] { throw WrongStreamSize(); }));
    // Standard exceptions stand outside this hierarchy, so a handler for KvException lets them
    // pass, running out of memory included.
    EXPECT_FALSE(caughtAs<KvException>([] { throw std::runtime_error("x"); }));
    EXPECT_FALSE(caughtAs<KvException>([] { throw std::bad_alloc(); }));
}

// Records which handler slot an exception's accept reached.
class RecordingHandler : public ExceptionHandler {
public:
    // Starts at -1 because 0 is a real slot, that of FileNotFoundException.
    int slot = -1;
// Defines one operation that notes its number and returns it plus 100; KV_SLOT(4,
// CannotReadFromFileException) makes handleCannotReadFromFileException store 4 and return 104. The
// offset keeps the result of slot 0 apart from the 0 that accept gives when it calls nothing.
// Because of override, a name unknown to the base class does not compile.
#define KV_SLOT(n, Name) \
    int handle##Name() override { slot = n; return 100 + n; }
    // Numbers left out, such as 6, 13 and 26, have no override here; a call to one of those would
    // run the base class's version and leave slot alone.
    KV_SLOT(0, FileNotFoundException)
    KV_SLOT(1, CannotOpenFileException)
    KV_SLOT(2, CannotWriteToFileException)
    KV_SLOT(3, CannotDeleteFileException)
    KV_SLOT(4, CannotReadFromFileException)
    KV_SLOT(5, CannotReadFileSizeException)
    KV_SLOT(9, UnableToOpenPortException)
    KV_SLOT(10, CannotWriteToPortException)
    KV_SLOT(11, CannotReadFromPortException)
    KV_SLOT(12, ErrorOnInitializationException)
    KV_SLOT(14, ErrorInProtocolException)
    KV_SLOT(16, LostConnectionException)
    KV_SLOT(17, FileAlreadyExitsOnDeviceException)
    KV_SLOT(18, FileNotFoundOnDeviceException)
    KV_SLOT(19, IllegalTargetFileNameException)
    KV_SLOT(20, IllegalSourceFileNameException)
    KV_SLOT(21, InvalidArgumentException)
    KV_SLOT(22, ErrorOnDeviceException)
    KV_SLOT(23, MaxNumberOfBrailleTablesLoadedException)
    KV_SLOT(24, NotEnoughMemoryException)
    KV_SLOT(25, MaxNumberOfFilesLoadedException)
    KV_SLOT(27, MethodCollisionException)
    KV_SLOT(28, WrongCommandConfirmedException)
    KV_SLOT(29, TransmissionCanceledByUserException)
    KV_SLOT(30, WrongProtocolVersionException)
    KV_SLOT(31, NoHexFileFoundException)
    KV_SLOT(32, CannotSwitchToEpromException)
    KV_SLOT(33, CannotSwitchToFlashException)
    KV_SLOT(34, CannotSwitchFlashBanksException)
    KV_SLOT(35, CannotDeleteFlashException)
    KV_SLOT(36, ErrorWhileLoadingHexFileException)
    KV_SLOT(37, NoDeviceFoundException)
    KV_SLOT(38, WrongAmountOfHexFilesException)
    KV_SLOT(39, HexFilesAreEmptyException)
#undef KV_SLOT
};

// Returns the slot that accept reaches for a default-constructed E, or -1 if it calls no
// operation. The handler is new in each call, so nothing noted for one class can be mistaken for
// the result of the next.
template <class E>
int slotOf()
{
    RecordingHandler handler;
    E e;
    // accept is called through the base class, as code that caught a KvException would do; the
    // right operation is reached only if the call is dispatched by the object's real class.
    KvException& base = e;
    int result = base.accept(&handler);
    // Also checks that accept hands the operation's own result back to the caller: 104 for slot 4,
    // and 0 where nothing was called.
    if (handler.slot >= 0) {
        EXPECT_EQ(result, 100 + handler.slot);
    } else {
        EXPECT_EQ(result, 0);
    }
    return handler.slot;
}

TEST(KvException, AcceptCallsTheHandlerOfItsClass)
{
    // The table holds pointers to instances of slotOf, so the exceptions are created and
    // dispatched only when the loop below calls them.
    struct Case { const char* name; int (*slot)(); int expected; };
    // Two operations serve two classes each: slot 5 is reached by CannotReadFileSize and
    // CannotChangeToDirectory, slot 36 by ErrorWhileLoadingHexFile and InvalidFirmwareFile. A
    // handler cannot tell such a pair apart by the operation called.
    const Case cases[] = {
        {"FileNotFound", slotOf<FileNotFoundException>, 0},
        {"CannotOpenFile", slotOf<CannotOpenFileException>, 1},
        {"CannotWriteToFile", slotOf<CannotWriteToFileException>, 2},
        {"CannotDeleteFile", slotOf<CannotDeleteFileException>, 3},
        {"CannotReadFromFile", slotOf<CannotReadFromFileException>, 4},
        {"CannotReadFileSize", slotOf<CannotReadFileSizeException>, 5},
        {"CannotChangeToDirectory", slotOf<CannotChangeToDirectoryException>, 5},
        {"UnableToOpenPort", slotOf<UnableToOpenPortException>, 9},
        {"CannotWriteToPort", slotOf<CannotWriteToPortException>, 10},
        {"CannotReadFromPort", slotOf<CannotReadFromPortException>, 11},
        {"ErrorOnInitialization", slotOf<ErrorOnInitializationException>, 12},
        {"ErrorInProtocol", slotOf<ErrorInProtocolException>, 14},
        {"LostConnection", slotOf<LostConnectionException>, 16},
        {"FileAlreadyExitsOnDevice", slotOf<FileAlreadyExitsOnDeviceException>, 17},
        {"FileNotFoundOnDevice", slotOf<FileNotFoundOnDeviceException>, 18},
        {"IllegalTargetFileName", slotOf<IllegalTargetFileNameException>, 19},
        {"IllegalSourceFileName", slotOf<IllegalSourceFileNameException>, 20},
        {"InvalidArgument", slotOf<InvalidArgumentException>, 21},
        {"ErrorOnDevice", slotOf<ErrorOnDeviceException>, 22},
        {"MaxNumberOfBrailleTablesLoaded", slotOf<MaxNumberOfBrailleTablesLoadedException>, 23},
        {"NotEnoughMemory", slotOf<NotEnoughMemoryException>, 24},
        {"MaxNumberOfFilesLoaded", slotOf<MaxNumberOfFilesLoadedException>, 25},
        {"MethodCollision", slotOf<MethodCollisionException>, 27},
        {"WrongCommandConfirmed", slotOf<WrongCommandConfirmedException>, 28},
        {"TransmissionCanceledByUser", slotOf<TransmissionCanceledByUserException>, 29},
        {"WrongProtocolVersion", slotOf<WrongProtocolVersionException>, 30},
        {"NoHexFileFound", slotOf<NoHexFileFoundException>, 31},
        {"CannotSwitchToEprom", slotOf<CannotSwitchToEpromException>, 32},
        {"CannotSwitchToFlash", slotOf<CannotSwitchToFlashException>, 33},
        {"CannotSwitchFlashBanks", slotOf<CannotSwitchFlashBanksException>, 34},
        {"CannotDeleteFlash", slotOf<CannotDeleteFlashException>, 35},
        {"ErrorWhileLoadingHexFile", slotOf<ErrorWhileLoadingHexFileException>, 36},
        {"InvalidFirmwareFile", slotOf<InvalidFirmwareFileException>, 36},
        {"NoDeviceFound", slotOf<NoDeviceFoundException>, 37},
        {"WrongAmountOfHexFiles", slotOf<WrongAmountOfHexFilesException>, 38},
        {"HexFilesAreEmpty", slotOf<HexFilesAreEmptyException>, 39},
        // The classes without an operation of their own call nothing.
        {"ErrorOnSettingBluetoothPin", slotOf<ErrorOnSettingBluetoothPin>, -1},
        {"ErrorOnReceivingBluetoothPin", slotOf<ErrorOnReceivingBluetoothPin>, -1},
        {"ErrorOnReceivingBatteryInfo", slotOf<ErrorOnReceivingBatteryInfo>, -1},
        {"ErrorStartingBatteryTestMode", slotOf<ErrorStartingBatteryTestMode>, -1},
        {"ErrorOnSettingDateTime", slotOf<ErrorOnSettingDateTime>, -1},
        {"ErrorOnReceivingDateTime", slotOf<ErrorOnReceivingDateTime>, -1},
        {"ErrorOnSettingSerialNumber", slotOf<ErrorOnSettingSerialNumber>, -1},
        {"DeliveryYearNotAvailable", slotOf<DeliveryYearNotAvailable>, -1},
        {"DealerCreation", slotOf<DealerCreationException>, -1},
        {"ServiceInfoCorrupted", slotOf<ServiceInfoCorrupted>, -1},
        {"WrongStreamSize", slotOf<WrongStreamSize>, -1},
        {"ServiceInfoNotReceived", slotOf<ServiceInfoNotReceived>, -1},
        {"ServiceInfoNotSent", slotOf<ServiceInfoNotSent>, -1},
        {"TextFileOpen", slotOf<TextFileOpenException>, -1},
        {"TextFileRead", slotOf<TextFileReadException>, -1},
        {"TextFileClose", slotOf<TextFileCloseException>, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.slot(), c.expected) << c.name;
}

TEST(KvException, ReservedHandlerSlotsKeepTheirPositions)
{
    // The handler's binary layout is what host programs compile against:
    // forty operations, reserved ones included.
    RecordingHandler h;
    ExceptionHandler& base = h;
    // The recording class does not override these, so the answers come from the base class, whose
    // default result is 0.
    EXPECT_EQ(base.reserved6(), 0);
    EXPECT_EQ(base.reserved13(), 0);
    EXPECT_EQ(base.reserved26(), 0);
    // Still -1, so no reserved operation passes its call on to one of the named ones.
    EXPECT_EQ(h.slot, -1);
}

}  // namespace
