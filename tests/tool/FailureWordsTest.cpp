// The tool's words for each failure class of the library it can meet: the
// reason in words, the port and the display, what to do next, and none of
// the library's internal names or raw sentences unless --verbose asks.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Failures.h"
#include "platform/KvException.h"

namespace {

using namespace KvCom;
using KvTool::describeFailure;
using KvTool::FailureScene;

// One failure and what its description must hold. Rows are filled by position, so a new field
// belongs at the end with a default, or each row of the table has to change with it.
struct Row {
    const char* what;
    std::function<void()> thrower;  // throws the class with a message as the library composes it
    // Compared with the code describeFailure returns. The table expects 3 when no display
    // answered, 2 for a refused firmware file or a missing local file, and 1 for the rest.
    int code;
    // Searched for anywhere in the text, so a fragment such as "is damaged" is enough and the
    // wording around it may change freely.
    const char* reason;  // the words that must be there
    // Must be null where the reason itself quotes the sentence: "refused a value of the command
    // (Invalid slot 12)" could not pass if "Invalid slot 12" were banned as well.
    const char* raw;     // the library's own sentence, which stays out without -v (null: none)
    // False for failures that concern the port, a local file or a firmware file rather than a
    // known display. It drops only the check for the full phrase with display and port; the reason
    // is still compared.
    bool namesDisplay = true;
};

// Failure cannot be deduced from the message, so each row names it. It must be constructible from
// a UTF-16 string; the classes thrown without a message use a lambda of their own in the table.
template <class Failure>
std::function<void()> throws(const char16_t* message)
{
    // The lambda keeps the pointer, not a copy of the text, so the message must outlive the
    // function object. String literals do. Throwing Failure itself keeps the exact class, even
    // though the test catches it through its base.
    return [message] { throw Failure(message); };
}

// The scene shared by the tests: a command on a known display and port, with no transfer under
// way. It is returned by value, so a test can set the transfer and state fields without affecting
// the next call.
FailureScene pellin(const char* command)
{
    FailureScene scene;
    scene.command = command;
    // The words must take the port from here, not from the exception: the write failure in the
    // table has COM3 in its message, yet its expected reason says /dev/ttyUSB0.
    scene.port = "/dev/ttyUSB0";
    // The expectations spell out "the Pellin 40 on /dev/ttyUSB0" literally, so a change to this
    // name or to the port has to be made in them too.
    scene.display = "Pellin 40";
    return scene;
}

// The failure classes with their expected words. The messages differ in how the tag ends
// ("readByte --Error", "deleteFlash--Cannot", a single colon before requestBatteryInfo), so the
// table also tries the removal of tags on whole messages.
const std::vector<Row>& rows()
{
    // Built on the first call and kept until the program ends, so the reference handed out stays
    // valid for the loop that walks it.
    static const std::vector<Row> table = {
        {"no byte arrived", throws<CannotReadFromPortException>(
             u"PosixSerialPort::readByte --Error while reading from port \"/dev/ttyUSB0\". No Byte arrived."),
         1, "the line to the Pellin 40 on /dev/ttyUSB0 dropped or the display stopped answering", "No Byte arrived"},
        {"nothing could be written", throws<CannotWriteToPortException>(
             u"WinSerialPort::writeBuffer -- Error while writing Buffer to port \"\\\\.\\COM3\"."),
         1, "nothing could be sent to the Pellin 40 on /dev/ttyUSB0", "Error while writing Buffer"},
        {"the port cannot be opened", throws<UnableToOpenPortException>(
             u"PosixSerialPort::openPort -- Unable to open port \"/dev/ttyUSB0\"."),
         1, "cannot open /dev/ttyUSB0 (Unable to open port", nullptr, false},
        {"the line settings", throws<ErrorOnInitializationException>(
             u"PosixSerialPort::setPortParameters --  Error while reading Settings for Port \"/dev/ttyUSB0\" "),
         1, "/dev/ttyUSB0 did not take the line settings", "Error while reading Settings", false},
        {"the connection lost", throws<LostConnectionException>(u"MorvaneDevice::beginTransaction -- Lost connection."),
         1, "the connection to the Pellin 40 on /dev/ttyUSB0 was lost", "Lost connection"},
        {"no display answered", [] { throw NoDeviceFoundException(); }, 3,
         "no display answered the identification on /dev/ttyUSB0", nullptr, false},
        {"a service the display lacks", throws<WrongProtocolVersionException>(
             u"BrailleSystemVersion2000MaintenanceStrategy:requestBatteryInfo -- Service isn't supported for "
             u"currently selected device."),
         1, "the Pellin 40 on /dev/ttyUSB0 does not offer this service", "Service isn't supported"},
        {"an exchange out of step", throws<ErrorInProtocolException>(
             u"BrailleSystemVersion2000FileTransferStrategy::receiveFile -- Error in protocol."),
         1, "answered out of step with the exchange", "Error in protocol"},
        {"another command confirmed", throws<WrongCommandConfirmedException>(
             u"BrailleSystemVersion2000MaintenanceStrategy::activateBrailleTable -- Wrong command byte received."),
         1, "confirmed another command than the one sent", "Wrong command byte received"},
        {"the display's own error", throws<ErrorOnDeviceException>(
             u"BrailleSystemVersion2000FileTransferStrategy::deleteFile -- Error code 0x07 on device."),
         1, "the Pellin 40 on /dev/ttyUSB0 reported an error (Error code 0x07 on device)", nullptr},
        {"a refused value", throws<InvalidArgumentException>(
             u"BrailleSystemVersion2000MaintenanceStrategy::activateBrailleTable -- Invalid slot 12."),
         1, "refused a value of the command (Invalid slot 12)", nullptr},
        {"no such folder", throws<CannotChangeToDirectoryException>(
             u"KvBrlOsFileTransferStrategy::changeDirectory -- invalid folder specified."),
         1, "there is no such folder on the Pellin 40 on /dev/ttyUSB0", "invalid folder specified"},
        {"no such file", throws<FileNotFoundOnDeviceException>(
             u"BrailleSystemVersion2000FileTransferStrategy::deleteFile -- File not found on device."),
         1, "there is no such file on the Pellin 40", "File not found on device"},
        {"a file of the name", throws<FileAlreadyExitsOnDeviceException>(
             u"KvBrlOsFileTransferStrategy::makeDirectory -- File already exists on device."),
         1, "a file or folder of that name already exists on the Pellin 40", "File already exists on device"},
        {"a name too long", throws<IllegalTargetFileNameException>(
             u"BrailleSystemVersion2000FileTransferStrategy::receiveFile -- Target file name is too long."),
         1, "the name is too long: names on the Pellin 40 on /dev/ttyUSB0 have at most 64 characters",
         "Target file name"},
        {"a name it knows not", throws<IllegalSourceFileNameException>(
             u"QuenbyFileTransferStrategy::sendFile -- Illegal source file name."),
         1, "knows no file of that name", "Illegal source file name"},
        {"the disk full", throws<NotEnoughMemoryException>(
             u"BrailleSystemVersion2000FileTransferStrategy::receiveFile -- Not enough memory on device."),
         1, "has not enough free space", "Not enough memory"},
        {"as many files as it holds", throws<MaxNumberOfFilesLoadedException>(
             u"QuenbyMaintenanceStrategy::receiveFile -- Maximum number of files loaded."),
         1, "holds as many files as it can", "Maximum number of files"},
        {"as many tables as it holds", throws<MaxNumberOfBrailleTablesLoadedException>(
             u"QuenbyMaintenanceStrategy::receiveBrailleTable -- Maximum number of braille tables loaded."),
         1, "holds as many braille tables as it can", "Maximum number of braille tables"},
        {"the display cancelled", throws<TransmissionCanceledByUserException>(
             u"BrailleSystemVersion2000FileTransferStrategy::sendFile -- Transmission canceled by user."),
         1, "the display cancelled it", "Transmission canceled"},
        {"the port held by another operation", throws<MethodCollisionException>(
             u"MorvaneDevice::beginTransaction -- \n\nPort is blocked by other transfer transaction.\n\n"),
         1, "is busy with another operation of this program", "Port is blocked"},
        {"the serial number refused", throws<ErrorOnSettingSerialNumber>(
             u"SerialNumberStrategy::setSerialNumber -- Error on setting serial number."),
         1, "did not take the serial number", "Error on setting"},
        {"the PIN refused", throws<ErrorOnSettingBluetoothPin>(
             u"BrailleSystemVersion20010MaintenanceStrategy::setBluetoothPin -- Error on setting Bluetooth PIN."),
         1, "did not confirm the new Bluetooth PIN", "Error on setting"},
        {"no PIN sent", throws<ErrorOnReceivingBluetoothPin>(
             u"BrailleSystemVersion20010MaintenanceStrategy::getBluetoothPin -- Error on receiving Bluetooth PIN."),
         1, "did not send its Bluetooth PIN", "Error on receiving"},
        {"no battery values", throws<ErrorOnReceivingBatteryInfo>(
             u"BrailleSystemVersion20010MaintenanceStrategy::requestBatteryInfo -- Error on receiving battery info."),
         1, "did not send its battery values", "Error on receiving"},
        {"no battery test", throws<ErrorStartingBatteryTestMode>(
             u"BrailleSystemVersion20010MaintenanceStrategy::startBatteryTestMode -- Error starting battery test."),
         1, "did not start its battery test", "Error starting"},
        {"the time refused", throws<ErrorOnSettingDateTime>(
             u"BrailleSystemVersion20010MaintenanceStrategy::setRealTimeClock -- Error on setting date and time."),
         1, "did not take the new time", "Error on setting"},
        {"no time sent", throws<ErrorOnReceivingDateTime>(
             u"BrailleSystemVersion20010MaintenanceStrategy::getRealTimeClock -- Error on receiving date and time."),
         1, "did not send its time", "Error on receiving"},
        {"no delivery year", throws<DeliveryYearNotAvailable>(
             u"SerialNumberStrategy::getDeliveryYear -- Delivery year not available."),
         1, "has no serial number to tell its delivery year", "Delivery year not available"},
        {"a damaged record", [] { throw ServiceInfoCorrupted(); }, 1,
         "the service information of the Pellin 40 on /dev/ttyUSB0 is damaged", nullptr},
        {"a record of the wrong size", [] { throw WrongStreamSize(); }, 1, "is damaged", nullptr},
        {"no record sent", throws<ServiceInfoNotReceived>(
             u"ServiceInfoStrategy::sendServiceInformation -- Service information not received."),
         1, "did not send its service information", "not received"},
        {"the record not confirmed", throws<ServiceInfoNotSent>(
             u"ServiceInfoStrategy::receiveServiceInformation -- Service information not sent."),
         1, "did not confirm the new service information", "not sent"},
        {"a firmware file refused", throws<InvalidFirmwareFileException>(
             u"FirmwareFileCheck::checkHexFirmwareFile -- line 3 is no Intel HEX record."),
         2, "not a firmware file this command can load (line 3 is no Intel HEX record); nothing was sent", nullptr,
         false},
        {"no boot loader", throws<CannotSwitchToEpromException>(
             u"EpromVersion11FirmwareUploadStrategy::switchToEpromMode--Cannot switch to EPROM mode."),
         1, "did not go into its boot loader", "Cannot switch to EPROM"},
        {"no return to the firmware", throws<CannotSwitchToFlashException>(
             u"EpromVersion11FirmwareUploadStrategy::switchToFlashMode--Cannot switch to flash mode."),
         1, "did not start its firmware after the upload", "Cannot switch to flash"},
        {"the flash banks", throws<CannotSwitchFlashBanksException>(
             u"EpromVersion11FirmwareUploadStrategy::switchFlashBank--Cannot switch flash banks."),
         1, "did not switch its flash banks", "Cannot switch flash banks"},
        {"the flash not erased", throws<CannotDeleteFlashException>(
             u"EpromVersion11FirmwareUploadStrategy::deleteFlash--Cannot delete flash."),
         1, "could not erase its flash", "Cannot delete flash"},
        {"a part of the firmware refused", throws<ErrorWhileLoadingHexFileException>(
             u"EpromVersion11FirmwareUploadStrategy::loadHexFile--Record 12 was not confirmed."),
         1, "refused a part of the firmware (Record 12 was not confirmed)", nullptr},
        {"a local file missing", throws<FileNotFoundException>(u"WinFile::open -- File \"book.brl\" not found."), 2,
         "the local file is not there (File \"book.brl\" not found)", nullptr, false},
        {"a local file unreadable", throws<CannotReadFromFileException>(
             u"WinFile::read -- Cannot read from file \"book.brl\"."),
         1, "the local file could not be read", nullptr, false},
        {"a local file unwritable", throws<CannotWriteToFileException>(
             u"WinFile::write -- Cannot write to file \"copy.brl\"."),
         1, "the local file could not be written", nullptr, false},
    };
    return table;
}

// Throws each row's failure, catches it as the library's base class and describes it twice, plain
// and verbose. The command is "files put" throughout, even for firmware or battery failures, so
// the expected reason has to come from the exception's class and message, not from the command.
TEST(FailureWords, EachClassSaysWhyWhereAndWhatNextWithoutInternalNames)
{
    // The checks are EXPECTs that print row.what, so one wrong row is named and the rows after it
    // still run.
    for (const Row& row : rows()) {
        try {
            row.thrower();
            // Reached only when the thrower returns. The other checks all sit in the handler, so
            // without this line a row that throws nothing would pass unnoticed.
            ADD_FAILURE() << row.what << ": nothing thrown";
        } catch (const KvException& e) {
            // Brought to one line first, because a message may hold line breaks: the "Port is
            // blocked" one has them before and after its sentence. The verbose text is compared
            // with this form further down.
            const std::string whole = KvTool::oneLine(e.getMessage());
            KvTool::FailureWords plain = describeFailure(e, pellin("files put"), false);
            EXPECT_EQ(plain.code, row.code) << row.what;
            // rfind with position 0 can match only at the very start, so this asks that the text
            // begins with the command; find would accept the words anywhere.
            EXPECT_EQ(plain.text.rfind("files put failed: ", 0), 0u) << row.what << ": " << plain.text;
            EXPECT_NE(plain.text.find(row.reason), std::string::npos) << row.what << ": " << plain.text;
            if (row.namesDisplay)
                EXPECT_NE(plain.text.find("the Pellin 40 on /dev/ttyUSB0"), std::string::npos)
                    << row.what << ": " << plain.text;
            // What to do next follows the reason.
            EXPECT_NE(plain.text.find("; "), std::string::npos) << row.what << ": " << plain.text;
            // Catches qualified names such as "WinFile::open". A tag written with a single colon
            // gets past this check, which is why the class name is looked for separately below.
            EXPECT_EQ(plain.text.find("::"), std::string::npos) << row.what << ": " << plain.text;
            std::string tag, sentence;
            // Only the tag is used here. Cutting it at its first colon gives the class name for
            // both spellings: "PosixSerialPort::readByte" gives "PosixSerialPort", and
            // "BrailleSystemVersion2000MaintenanceStrategy:requestBatteryInfo" gives the part
            // before "requestBatteryInfo".
            KvTool::splitMessage(whole, tag, sentence);
            // An empty tag has to be skipped: an empty string is found at position 0 of any text,
            // so the check would fail for a message that has no tag.
            if (!tag.empty())
                EXPECT_EQ(plain.text.find(tag.substr(0, tag.find(':'))), std::string::npos)
                    << row.what << ": " << plain.text;
            // The check above looks for the whole class name of the tag; this one also catches a
            // shortened name, or another class of the same family.
            EXPECT_EQ(plain.text.find("Strategy"), std::string::npos) << row.what << ": " << plain.text;
            // The guard is needed because find must not be given a null pointer.
            if (row.raw)
                EXPECT_EQ(plain.text.find(row.raw), std::string::npos) << row.what << ": " << plain.text;
            // -v adds the library's whole message, tag and all.
            KvTool::FailureWords verbose = describeFailure(e, pellin("files put"), true);
            // Position 0 means that the verbose text starts with the whole plain text unchanged:
            // verbose output may only add to it.
            EXPECT_EQ(verbose.text.find(plain.text), 0u) << row.what;
            // An exception without a message has no words to add. Otherwise the message must start
            // a line of its own, hence the line break in the search text.
            if (!whole.empty())
                EXPECT_NE(verbose.text.find("\nthe library's words: " + whole), std::string::npos)
                    << row.what << ": " << verbose.text;
        }
    }
}

// A line that drops in the middle of a transfer is named as such, with how
// much had crossed and what the display holds now.
TEST(FailureWords, ALineThatDropsMidTransferSaysWhatCrossedAndWhatIsLeft)
{
    // Same class and message as the first row of the table, so the different words expected here
    // can come only from the scene. It is never thrown, since describeFailure needs just the
    // object.
    const CannotReadFromPortException dropped(
        u"PosixSerialPort::readByte --Error while reading from port \"/dev/ttyUSB0\". No Byte arrived.");
    // The first two cases differ in command and direction, which decides what is said about the
    // file: an upload leaves the display without a complete copy, a download leaves the display's
    // copy untouched. In the third the scene's own state must appear, on a new line.
    struct Case {
        const char* command;
        bool toDisplay;
        std::string state;
        const char* says;
    } cases[] = {
        {"files put", true, "", "the display holds no complete book.brl"},
        {"files get", false, "", "the display still holds book.brl as it was, and nothing of it was kept here"},
        {"firmware load", true, "the display is in its boot loader (the firmware is incomplete)",
         "\nthe display is in its boot loader (the firmware is incomplete)"},
    };
    for (const Case& c : cases) {
        // A new scene for each case, so no state or direction carries over from the one before.
        FailureScene scene = pellin(c.command);
        scene.transferring = true;
        scene.name = "book.brl";
        // With the total below, this must appear as "after 3072 of 10000 bytes": bytes as they
        // are, neither rounded nor turned into a percentage.
        scene.done = 3072;
        scene.total = 10000;
        scene.toDisplay = c.toDisplay;
        scene.state = c.state;
        const std::string text = describeFailure(dropped, scene, false).text;
        // The command, reason, file name and count are matched as one string, so their order and
        // the punctuation between them are fixed too.
        EXPECT_NE(text.find(std::string(c.command) + " failed: the line to the Pellin 40 on /dev/ttyUSB0 dropped or "
                                                     "the display stopped answering during the transfer of book.brl, "
                                                     "after 3072 of 10000 bytes"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        EXPECT_EQ(text.find("No Byte arrived"), std::string::npos) << text;
    }
    // Before the first report of the size there is no count to give.
    FailureScene early = pellin("firmware load");
    // The byte counts are left at their defaults, as in a transfer that breaks off before it has
    // reported any size.
    early.transferring = true;
    early.name = "new.hex";
    const std::string unknown = describeFailure(dropped, early, false).text;
    // The line break right after the name is part of the search, so nothing like ", after 0 of 0
    // bytes" can stand between the two.
    EXPECT_NE(unknown.find("during the transfer of new.hex\n"), std::string::npos) << unknown;
    EXPECT_EQ(unknown.find(" of 0 bytes"), std::string::npos) << unknown;
    // A line that is lost, rather than silent, is said to have dropped.
    const std::string lost = describeFailure(LostConnectionException(u"MorvaneDevice::beginTransaction -- Lost connection."),
                                             early, false).text;
    // "dropped" must be followed directly by "during": the longer "dropped or the display stopped
    // answering during", expected for a read that got no byte, would not match.
    EXPECT_NE(lost.find("failed: the line to the Pellin 40 on /dev/ttyUSB0 dropped during the transfer"),
              std::string::npos) << lost;
    // A refusal during a transfer is no dropped line.
    FailureScene scene = pellin("files put");
    // Marked as a transfer just like the dropped lines above, so that only the exception's class
    // can keep the word "dropped" out.
    scene.transferring = true;
    scene.name = "book.brl";
    const std::string full =
        describeFailure(NotEnoughMemoryException(u"X::receiveFile -- Not enough memory on device."), scene, false).text;
    EXPECT_EQ(full.find("dropped"), std::string::npos) << full;
    EXPECT_NE(full.find("has not enough free space"), std::string::npos) << full;
}

// Where the state gives the advice (a refused file: "do not send it again"),
// the class's general advice ("run the command again") is left out.
TEST(FailureWords, AStateThatAdvisesStandsAlone)
{
    // A class whose general advice is to run the command again, which would contradict a state
    // that says not to send the file again.
    const ErrorWhileLoadingHexFileException refused(u"X::uploadHexFile -- Firmware block not confirmed.");
    FailureScene scene = pellin("firmware load");
    scene.state = "the display refused a record of new.hex: do not send this file again";
    // The control for the check below: with a state but without stateAdvises the general advice is
    // still given, so its absence later is the work of the flag and not of the state text.
    EXPECT_NE(describeFailure(refused, scene, false).text.find("run the command again"), std::string::npos);
    // The only change between the two descriptions.
    scene.stateAdvises = true;
    const std::string text = describeFailure(refused, scene, false).text;
    EXPECT_EQ(text.find("run the command again"), std::string::npos) << text;
    EXPECT_NE(text.find("firmware load failed: the Pellin 40 on /dev/ttyUSB0 refused a part of the firmware"),
              std::string::npos) << text;
    // Leaving out the general advice must not take the state with it: it still has to follow the
    // reason, on a line of its own.
    EXPECT_NE(text.find("\n" + scene.state), std::string::npos) << text;
}

// Splits messages directly, without an exception or a scene. The separator may have spaces on both
// sides, on one or on none, and two tags in a row come back joined by " / ". The last message
// holds both a colon and "--" but must come back whole, because what stands before them is
// ordinary words and not a member name.
TEST(FailureWords, TagsOfEveryShapeAreTakenOffTheSentence)
{
    struct Case {
        const char* message;
        const char* tag;
        const char* text;
    } cases[] = {
        {"WinSerialPort::readBuffer -- Error while reading", "WinSerialPort::readBuffer", "Error while reading"},
        {"PosixSerialPort::readByte --Error while reading", "PosixSerialPort::readByte", "Error while reading"},
        {"EpromVersion11FirmwareUploadStrategy::switchToFlashMode--Cannot switch",
         "EpromVersion11FirmwareUploadStrategy::switchToFlashMode", "Cannot switch"},
        {"BrailleSystemVersion2000MaintenanceStrategy:requestBatteryInfo -- Service isn't supported",
         "BrailleSystemVersion2000MaintenanceStrategy:requestBatteryInfo", "Service isn't supported"},
        {"MorvaneDevice::sendFile KvBrlOsFileTransferStrategy::sendFile -- File not found",
         "MorvaneDevice::sendFile / KvBrlOsFileTransferStrategy::sendFile", "File not found"},
        {"a sentence with no tag: -- at all", "", "a sentence with no tag: -- at all"},
    };
    for (const Case& c : cases) {
        // New strings for each case, so a result left from the previous message cannot pass for
        // this one's.
        std::string tag, text;
        KvTool::splitMessage(c.message, tag, text);
        EXPECT_EQ(tag, c.tag) << c.message;
        EXPECT_EQ(text, c.text) << c.message;
    }
}

}  // namespace
