#include "Failures.h"

#include "platform/Text.h"

namespace KvTool {

namespace {

using namespace KvCom;

// The words for one class: why, in words about the display (which "%D"
// stands for: "the Pellin 40 on /dev/ttyUSB0"), and what to do next.
struct Words {
    int code;
    std::string why;
    std::string next;
    bool keepDetail = false;  // the library's sentence says more than the class
};

constexpr int kDeviceError = 1, kUsageError = 2, kNoDisplay = 3;

const std::string kAgain = "run the command again; should it fail again, send the output of --trace FILE to "
                           "the maker's support";
// A read time-out: the cable may be out or the display silent, the line
// cannot tell which.
const std::string kSilent = "the line to %D dropped or the display stopped answering";
const std::string kCable = "check that the display is switched on and its cable is in, then run the command again";

template <class Kind>
bool isA(const KvException& e)
{
    return dynamic_cast<const Kind*>(&e) != nullptr;
}

Words wordsFor(const KvException& e, const FailureScene& scene)
{
    const std::string filesHelp = "files ls lists what the display holds";
    // The line itself.
    if (isA<UnableToOpenPortException>(e))
        return {kDeviceError, "cannot open " + scene.port, "morvane-tool ports tells whether it can be opened and why not",
                true};
    if (isA<ErrorOnInitializationException>(e))
        return {kDeviceError, scene.port + " did not take the line settings a display needs",
                "check that it is the display's serial port (morvane-tool ports)"};
    if (isA<CannotWriteToPortException>(e))
        return {kDeviceError, "nothing could be sent to %D", kCable};
    if (isA<CannotReadFromPortException>(e))
        return {kDeviceError, kSilent + ": nothing came within the read time-out", kCable};
    if (isA<LostConnectionException>(e))
        return {kDeviceError, "the connection to %D was lost", kCable};
    if (isA<NoDeviceFoundException>(e))
        return {kNoDisplay, "no display answered the identification on " + scene.port,
                "check that the display is switched on and connected; morvane-tool detect asks every port"};
    // Files of this computer.
    if (isA<FileNotFoundException>(e))
        return {kUsageError, "the local file is not there", "check its name", true};
    if (isA<CannotOpenFileException>(e))
        return {kUsageError, "the local file could not be opened", "check its name and that it may be read", true};
    if (isA<CannotReadFromFileException>(e) || isA<CannotReadFileSizeException>(e))
        return {kDeviceError, "the local file could not be read", "check the file and its disk", true};
    if (isA<CannotWriteToFileException>(e))
        return {kDeviceError, "the local file could not be written", "check the free space and the folder's rights",
                true};
    if (isA<CannotDeleteFileException>(e))
        return {kDeviceError, "the local file could not be deleted", "check the folder's rights", true};
    // What the display answered.
    if (isA<CannotChangeToDirectoryException>(e))
        return {kDeviceError, "there is no such folder on %D",
                "files ls lists its folders; files mkdir -p FOLDER makes one"};
    if (isA<CannotMakeDirectoryException>(e))
        return {kDeviceError, "%D did not make the folder", filesHelp};
    if (isA<WrongProtocolVersionException>(e))
        return {kDeviceError, "%D does not offer this service", "morvane-tool info lists the services it offers"};
    if (isA<ErrorInProtocolException>(e))
        return {kDeviceError, "%D answered out of step with the exchange", kAgain};
    if (isA<WrongCommandConfirmedException>(e))
        return {kDeviceError, "%D confirmed another command than the one sent", kAgain};
    if (isA<ErrorOnDeviceException>(e))
        return {kDeviceError, "%D reported an error", kAgain, true};
    if (isA<InvalidArgumentException>(e))
        return {kDeviceError, "%D refused a value of the command",
                "check the values given (morvane-tool help " + scene.command + ")", true};
    if (isA<IllegalSourceFileNameException>(e))
        return {kDeviceError, "%D knows no file of that name", filesHelp};
    if (isA<IllegalTargetFileNameException>(e))
        return {kDeviceError, "%D does not take that name", "give another name", true};
    if (isA<FileAlreadyExitsOnDeviceException>(e))
        return {kDeviceError, "a file or folder of that name already exists on %D",
                "files rm removes a file first; files mkdir -p takes a folder that is there"};
    if (isA<FileNotFoundOnDeviceException>(e))
        return {kDeviceError, "there is no such file on %D", filesHelp};
    if (isA<NotEnoughMemoryException>(e))
        return {kDeviceError, "%D has not enough free space", "files df shows the free space; files rm makes room"};
    if (isA<MaxNumberOfFilesLoadedException>(e))
        return {kDeviceError, "%D holds as many files as it can", "files rm makes room for another"};
    if (isA<MaxNumberOfBrailleTablesLoadedException>(e))
        return {kDeviceError, "%D holds as many braille tables as it can",
                "load the table into a slot in use (tables ls lists them)"};
    if (isA<TransmissionCanceledByUserException>(e))
        return {kDeviceError, "the display cancelled it: the transfer was ended on %D itself (a key pressed there?)",
                "run the command again"};
    if (isA<MethodCollisionException>(e))
        return {kDeviceError, "%D is busy with another operation of this program",
                "wait until that has ended, then run the command again"};
    if (isA<DeliveryYearNotAvailable>(e))
        return {kDeviceError, "%D has no serial number to tell its delivery year", "morvane-tool info shows it"};
    if (isA<ErrorOnSettingSerialNumber>(e))
        return {kDeviceError, "%D did not take the serial number", kAgain};
    if (isA<ErrorOnSettingBluetoothPin>(e))
        return {kDeviceError, "%D did not confirm the new Bluetooth PIN", "bluetooth-pin get shows the PIN it has"};
    if (isA<ErrorOnReceivingBluetoothPin>(e))
        return {kDeviceError, "%D did not send its Bluetooth PIN", kAgain};
    if (isA<ErrorOnReceivingBatteryInfo>(e))
        return {kDeviceError, "%D did not send its battery values", kAgain};
    if (isA<ErrorStartingBatteryTestMode>(e))
        return {kDeviceError, "%D did not start its battery test", kAgain};
    if (isA<ErrorOnSettingDateTime>(e))
        return {kDeviceError, "%D did not take the new time", "clock get shows the time it has"};
    if (isA<ErrorOnReceivingDateTime>(e))
        return {kDeviceError, "%D did not send its time", kAgain};
    // Firmware.
    if (isA<InvalidFirmwareFileException>(e) || isA<NoHexFileFoundException>(e) || isA<HexFilesAreEmptyException>(e)
        || isA<WrongAmountOfHexFilesException>(e))
        return {kUsageError, "not a firmware file this command can load", "nothing was sent to the display", true};
    if (isA<CannotSwitchToEpromException>(e))
        return {kDeviceError, "%D did not go into its boot loader", kCable};
    if (isA<CannotSwitchToFlashException>(e))
        return {kDeviceError, "%D did not start its firmware after the upload", kCable};
    if (isA<CannotSwitchFlashBanksException>(e))
        return {kDeviceError, "%D did not switch its flash banks", kAgain};
    if (isA<CannotDeleteFlashException>(e))
        return {kDeviceError, "%D could not erase its flash", kAgain};
    if (isA<ErrorWhileLoadingHexFileException>(e))
        return {kDeviceError, "%D refused a part of the firmware", kAgain, true};
    // The service information record.
    if (isA<WrongStreamSize>(e) || isA<ServiceInfoCorrupted>(e))
        return {kDeviceError, "the service information of %D is damaged", "service reset writes a fresh record"};
    if (isA<ServiceInfoNotReceived>(e))
        return {kDeviceError, "%D did not send its service information", kCable};
    if (isA<ServiceInfoNotSent>(e))
        return {kDeviceError, "%D did not confirm the new service information", "service show shows what it holds"};
    return {kDeviceError, "%D failed", kAgain, true};
}

std::string replaced(std::string text, const std::string& mark, const std::string& by)
{
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
        text.replace(at, mark.size(), by);
    return text;
}

// A sentence of the library without its end mark, to stand in parentheses.
std::string detail(const std::string& sentence)
{
    std::string text = sentence;
    while (!text.empty() && (text.back() == '.' || text.back() == ' '))
        text.pop_back();
    return text;
}

bool lineFailure(const KvException& e)
{
    return isA<CannotReadFromPortException>(e) || isA<CannotWriteToPortException>(e) ||
           isA<LostConnectionException>(e);
}

}  // namespace

std::string oneLine(const char16_t* message)
{
    std::string text = KvCom::toUtf8(message ? message : u"");
    std::string line;
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            if (!line.empty() && line.back() != ' ')
                line.push_back(' ');
        } else {
            line.push_back(c);
        }
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

void splitMessage(const std::string& message, std::string& tag, std::string& text)
{
    tag.clear();
    text = message;
    // Messages begin with the operations that failed, each a word with a
    // colon: "Class::operation -- ", "Class:operation --", "Class::operation--"
    // or "Class::operation " alone.
    for (;;) {
        const std::size_t end = text.find(' ');
        const std::string word = text.substr(0, end);
        const std::size_t dashes = word.find("--");
        std::string piece, rest;
        if (word.find(':') != std::string::npos && dashes != std::string::npos && dashes > 0) {
            piece = word.substr(0, dashes);
            rest = text.substr(dashes + 2);
        } else if (word.find(':') != std::string::npos && end != std::string::npos && text.compare(end, 3, " --") == 0) {
            piece = word;
            rest = text.substr(end + 3);
        } else if (word.find("::") != std::string::npos) {
            piece = word;
            rest = end == std::string::npos ? std::string() : text.substr(end + 1);
        } else {
            break;
        }
        tag += (tag.empty() ? "" : " / ") + piece;
        text = rest;
        while (!text.empty() && text[0] == ' ')
            text.erase(0, 1);
    }
}

FailureWords describeFailure(const KvException& failure, const FailureScene& scene, bool verbose)
{
    const std::string whole = oneLine(failure.getMessage());
    std::string tag, sentence;
    splitMessage(whole, tag, sentence);
    Words words = wordsFor(failure, scene);
    const std::string display =
        (scene.display.empty() ? std::string("the display") : "the " + scene.display) + " on " + scene.port;
    std::string why = replaced(words.why, "%D", display);
    if (isA<IllegalTargetFileNameException>(failure) && sentence.find("too long") != std::string::npos)
        why = "the name is too long: names on " + display + " have at most 64 characters";
    else if (words.keepDetail && !detail(sentence).empty())
        why += " (" + detail(sentence) + ")";
    std::string text;
    if (scene.transferring && lineFailure(failure)) {
        // The line went in the middle: say so, with what had crossed it and
        // what the display holds now.
        // Before the first report of its size the count is not known.
        const std::string lost =
            isA<CannotReadFromPortException>(failure) ? kSilent : std::string("the line to %D dropped");
        text = scene.command + " failed: " + replaced(lost, "%D", display) + " during the transfer of " + scene.name;
        if (scene.total > 0)
            text += ", after " + std::to_string(scene.done) + " of " + std::to_string(scene.total) + " bytes had " +
                    (scene.toDisplay ? "been sent" : "come");
        text += "\n";
        if (!scene.state.empty())
            text += scene.state;
        else if (scene.toDisplay)
            text += "the display holds no complete " + scene.name +
                    " (a part of it may be listed there); check the cable, then put the file again";
        else
            text += "the display still holds " + scene.name +
                    " as it was, and nothing of it was kept here; check the cable, then get the file again";
    } else {
        text = scene.command + " failed: " + why;
        if (!(scene.stateAdvises && !scene.state.empty()))
            text += "; " + words.next;
        if (!scene.state.empty())
            text += "\n" + scene.state;
    }
    if (verbose && !whole.empty())
        text += "\nthe library's words: " + whole;
    return {words.code, text};
}

}  // namespace KvTool
