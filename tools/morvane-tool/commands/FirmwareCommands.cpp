// firmware: new firmware for the display and its controllers.
#include <atomic>
#include <iostream>

#include "ToolCommand.h"
#include "ToolFiles.h"
#include "ToolPorts.h"
#include "TransferWatch.h"
#include "commands/Commands.h"
#include "firmware/FirmwareFileCheck.h"
#include "platform/KvException.h"

using nlohmann::json;
using KvCom::KvException;
using KvCom::KvString;

namespace KvTool {

namespace {

// Loads firmware into a display or one of its controllers and, when that fails, tells the user
// what state the display is in. cmdFirmware checks the file, then whether the display takes that
// kind, then asks for confirmation, and only then starts the upload. During the upload a
// FirmwareWatch prints the progress and remembers how far it got. stateAfter turns that record
// into advice, both for the error paths and for the note shown when Ctrl+C ends the tool early.
// The order matters: up to the confirmation nothing has been changed on the display.
const char* phaseText(KvCom::FirmwarePhase phase)
{
    switch (phase) {
    case KvCom::CountingFiles: return "counting files";
    case KvCom::EnteringBootMode: return "entering boot mode";
    case KvCom::BootModeReached: return "boot mode reached";
    case KvCom::ProbingFlashBanks: return "probing flash banks";
    case KvCom::PreparingFlash: return "preparing flash";
    case KvCom::LeavingBootMode: return "leaving boot mode";
    case KvCom::UploadingFile: return "uploading";
    }
    // Reached for a phase value that has no case above. Leaving out a default label lets compilers
    // warn when an enumerator is added and not handled.
    return "working";
}

// Phases as lines, the upload itself as the transfer's progress.
class FirmwareWatch final : public KvCom::FirmwareUploadSink, public KvCom::SecondaryFirmwareUploadProgressSink {
public:
    FirmwareWatch(KvCom::MorvaneDevice& d, const std::string& name) : transfer(d, name), lastPercent(-1) {}
    bool wasCancelled() const { return transfer.wasCancelled(); }
    // The upload ended well: its progress shows all of it, the file's size
    // when the upload reported bytes of none (a controller's update reports
    // percent only).
    void complete(std::uint64_t size) { transfer.complete(size); }
    // The last phase reported, -1 before the first.
    int reached() const { return last.load(); }
    // The flash was erased (the older displays erase only four or eight banks).
    bool erased() const { return erasing.load(); }
    // Bytes of the files sent so far.
    std::uint64_t sent() const { return done.load(); }
    // Percent of a secondary update, -1 before the first report.
    int secondaryPercent() const { return lastPercent.load(); }

    void progress(KvCom::MorvaneDevice* device, const char16_t* fileName, int fileCount, int fileIndex,
                  std::uint64_t totalBytes, std::uint64_t fileBytes, std::uint64_t totalDone,
                  std::uint64_t fileDone) override
    {
        if (totalDone > done.load())
            done.store(totalDone);
        transfer.progress(device, fileName, fileCount, fileIndex, totalBytes, fileBytes, totalDone, fileDone);
    }
    void phase(KvCom::MorvaneDevice*, KvCom::FirmwarePhase phase) override
    {
        transfer.endLine();
        last.store(phase);
        if (phase == KvCom::PreparingFlash)
            erasing.store(true);
        std::cerr << "firmware: " << phaseText(phase) << "\n" << std::flush;
    }
    void progress(KvCom::MorvaneDevice*, int, const char16_t*, std::uint8_t percent) override
    {
        // The copy reports 0 to 50 %, the installation 50 to 100 %.
        if (percent / 10 != lastPercent / 10 || (percent == 100 && lastPercent != 100))
            std::cerr << "firmware: " << static_cast<int>(percent) << "%\n" << std::flush;
        lastPercent = percent;
    }

private:
    TransferWatch transfer;
    std::atomic<int> last{-1};
    std::atomic<bool> erasing{false};
    std::atomic<std::uint64_t> done{0};
    std::atomic<int> lastPercent;
};

enum class FirmwareKind { Main, Braille, Usb };

// The text is the command as typed after the tool's name; stateAfter builds the command to repeat
// from it, so it must match the names given in addFirmwareCommands.
const char* commandOf(FirmwareKind kind)
{
    return kind == FirmwareKind::Main ? "firmware load" : kind == FirmwareKind::Braille ? "firmware braille" : "firmware usb";
}

// The whole file, before the display is opened: a bad one is refused with
// nothing sent.
void checkFile(FirmwareKind kind, const std::string& file)
{
    KvString path = KvCom::fromUtf8(file);
    // The boot loaders of both families take the same records, so the main
    // firmware is checked before the display's family is known.
    KvCom::FirmwareFileVerdict verdict =
        kind == FirmwareKind::Usb       ? KvCom::checkRomFirmwareFile(path.c_str())
        : kind == FirmwareKind::Braille ? KvCom::checkHexFirmwareFile(path.c_str(), KvCom::FirmwareTarget::BrailleController)
                                        : KvCom::checkHexFirmwareFile(path.c_str(), KvCom::FirmwareTarget::BootLoaderBank);
    if (!verdict.good)
        throw ToolFailure{kUsageError, "not a firmware file this command can load: " + utf8(verdict.describe()) +
                                           "; nothing was sent to the display"};
}

// Does the command fit the display it found? Only the identification has
// been sent so far.
void checkFamily(Session& s, FirmwareKind kind)
{
    ToolDevice& d = s.device();
    // Some displays may give no name; the messages then say "display" and still show the type
    // byte.
    const std::string model = utf8(d.getDeviceName(nullptr));
    const std::string display = (model.empty() ? "display" : model) + " (type " + hexByte(d.getDeviceType()) + ")";
    const std::string tail = "; nothing was sent to the display";
    // Returning without a throw means the command fits. One family takes nothing, one takes only
    // its main firmware, and the last takes all three kinds but its main firmware only through a
    // HID port.
    switch (d.firmwareFamily()) {
    case FirmwareFamily::None:
        throw ToolFailure{kUsageError, std::string(commandOf(kind)) + ": the " + display +
                                           " takes no firmware from the computer" + tail};
    case FirmwareFamily::BootLoader:
        if (kind != FirmwareKind::Main)
            throw ToolFailure{kUsageError, std::string(commandOf(kind)) + ": the " + display +
                                               " has no separate controllers; its firmware is loaded with "
                                               "\"firmware load FILE\"" + tail};
        return;
    case FirmwareFamily::Iap:
        if (kind == FirmwareKind::Main && !d.isHidDevice())
            throw ToolFailure{kUsageError, "firmware load: the " + display +
                                               " takes its main firmware only over USB; give its HID port with "
                                               "--port (see \"detect\"). \"firmware braille\" and \"firmware usb\" "
                                               "work on this port" + tail};
        return;
    }
}

// After a failed or cancelled upload: the state the display is in, as it
// is, and the command that brings it back from exactly that state.
std::string stateAfter(Session& s, FirmwareKind kind, const FirmwareWatch& watch, const std::string& file,
                       bool cancelled)
{
    ToolDevice& d = s.device();
    const std::string again = "morvane-tool -p " + s.portName() + " --yes " + commandOf(kind) + " " + file;
    if (kind != FirmwareKind::Main) {
        if (watch.secondaryPercent() < 50)
            return "the display's firmware is unchanged (the file had not been installed); run \"" + again +
                   "\" to try again";
        return "the controller's firmware may be incomplete; the display keeps running; run \"" + again +
               "\" to install it again";
    }
    const std::string restart = restartCommand(s.portName());
    const bool iap = d.firmwareFamily() == FirmwareFamily::Iap;
    const std::string bootLoader = iap ? "its boot loader (IAP mode)" : "its boot loader";
    switch (watch.reached()) {
    case -1:
    case KvCom::CountingFiles:
    case KvCom::EnteringBootMode:
        return "the display still runs its old firmware; nothing was changed";
    case KvCom::BootModeReached:
        return "the display's firmware is intact (nothing was erased); the display may be in " + bootLoader +
               (iap ? "" : " (its cells may show \"Firmware Upload...\")") + "; run \"" + restart +
               "\" to bring it back to that firmware";
    case KvCom::ProbingFlashBanks:
        return "the display is in " + bootLoader + " and its firmware is intact (nothing was erased); run \"" +
               restart + "\" to bring it back to that firmware";
    case KvCom::PreparingFlash:
        return "the display is in " + bootLoader + " and its flash " + (iap ? "may be erased" : "is erased") +
               "; run \"" + again + "\" to load the firmware again";
    case KvCom::UploadingFile:
        if (iap && cancelled)
            return "the display's firmware is partly written; the display was sent back to it and may stay in " +
                   bootLoader + "; run \"" + again + "\" to load the firmware again";
        return "the display is in " + bootLoader + " with its firmware partly written; run \"" + again +
               "\" to load the firmware again";
    case KvCom::LeavingBootMode:
        return "the new firmware is written completely; the display may still be in " + bootLoader + "; run \"" +
               restart + "\" to start it";
    }
    return "the display may be left in " + bootLoader + "; run \"" + again + "\" to load the firmware again";
}

// A display that refused a record will refuse it again: the same file must
// not be sent once more.
bool refusedRecord(const KvException& e, const FirmwareWatch& watch)
{
    const std::string text = oneLine(e.getMessage());
    return watch.reached() == KvCom::UploadingFile &&
           (dynamic_cast<const KvCom::ErrorWhileLoadingHexFileException*>(&e) != nullptr) &&
           (text.find("Firmware block not confirmed") != std::string::npos ||
            text.find("Cannot upload hex file.") != std::string::npos);
}

// The controller's installer refused the file (its end code); only a failed
// switch into the controller's boot loader is worth another try.
bool refusedByController(const KvException& e, const FirmwareWatch& watch)
{
    return watch.secondaryPercent() >= 50 &&
           oneLine(e.getMessage()).find("Cannot finish updating secondary processor.") != std::string::npos &&
           dynamic_cast<const KvCom::CannotSwitchToEpromException*>(&e) == nullptr;
}

std::string controllerRefusalAdvice(Session& s, FirmwareKind kind, const std::string& file)
{
    const char* controller = kind == FirmwareKind::Braille ? "braille controller" : "USB controller";
    return std::string("the display refused ") + file + " for its " + controller +
           ": do not send this file again, it would be refused the same way; load a file made for this " +
           controller + " (from the maker) with \"morvane-tool -p " + s.portName() + " --yes " + commandOf(kind) +
           " FILE\"; the display keeps running, its " + controller + "'s firmware may be incomplete until then";
}

std::string refusalAdvice(Session& s, const std::string& file)
{
    ToolDevice& d = s.device();
    const bool iap = d.firmwareFamily() == FirmwareFamily::Iap;
    return std::string(iap ? "the display did not confirm a record of " : "the display refused a record of ") + file +
           (iap ? " (it refused it, or the line failed)" : "") +
           ": do not send this file again, the display " + (iap ? "would refuse it" : "refuses it") +
           " the same way; load a firmware file made for the " + modelName(d) + " (from its maker) with \"" +
           recoveryCommand(s) + "\"; the display waits in its boot loader until then";
}

int cmdFirmware(Session& s, FirmwareKind kind, const std::string& file)
{
    checkFile(kind, file);
    checkFamily(s, kind);
    ToolDevice& d = s.device();
    const char* what = kind == FirmwareKind::Main ? "firmware" : kind == FirmwareKind::Braille ? "braille controller firmware" : "USB controller firmware";
    confirm(s.options, std::string("Load the ") + what + " \"" + file + "\" into the " + utf8(d.getDeviceName(nullptr)) +
                           " on " + s.portName() + "? Do not disconnect the display until it has finished.");
    KvString path = KvCom::fromUtf8(file);
    FirmwareWatch watch(d, baseName(file));
    // Should Ctrl+C end the tool before the library returns, this is what it says.
    setInterruptNote([&s, kind, &watch, file] { return stateAfter(s, kind, watch, file, true); });
    try {
        if (kind == FirmwareKind::Main)
            d.loadFirmware(path.c_str(), &watch);
        else if (kind == FirmwareKind::Braille)
            d.loadBrailleFirmware(path.c_str(), &watch);
        else
            d.loadUsbFirmware(path.c_str(), &watch);
    } catch (const KvCom::InvalidFirmwareFileException&) {
        // A further file of the older displays, checked before the reset.
        setInterruptNote(nullptr);
        throw;
    } catch (const KvException& e) {
        setInterruptNote(nullptr);
        const bool cancelled = interrupted.load();
        // A refused file is refused again: its advice is the only one given.
        const bool refused = !cancelled && (kind == FirmwareKind::Main ? refusedRecord(e, watch)
                                                                       : refusedByController(e, watch));
        const std::string state = !refused                    ? stateAfter(s, kind, watch, file, cancelled)
                                  : kind == FirmwareKind::Main ? refusalAdvice(s, file)
                                                               : controllerRefusalAdvice(s, kind, file);
        if (cancelled)
            throw ToolFailure{kCancelled, std::string(commandOf(kind)) + " cancelled\n" + state};
        // The failure in the tool's words, then the state the display is in.
        FailureScene scene = failureScene(s, commandOf(kind));
        scene.state = state;
        scene.stateAdvises = refused;
        FailureWords words = describeFailure(e, scene, s.options.verbose);
        throw ToolFailure{words.code, words.text};
    }
    setInterruptNote(nullptr);
    if (watch.wasCancelled()) {
        // The older displays' upload returns normally when cancelled.
        std::cerr << "morvane-tool: " << commandOf(kind) << " cancelled\n"
                  << "morvane-tool: " << stateAfter(s, kind, watch, file, true) << "\n";
        return interrupted.load() ? kCancelled : kDeviceError;
    }
    // The last report of the upload may stop short of the whole file.
    watch.complete(localFileSize(file));
    std::cerr << "firmware loaded\n";
    return kOk;
}
// A display left in its boot loader with its firmware intact (an upload
// stopped before the erase) goes back to that firmware.
int cmdFirmwareRestart(Session& s)
{
    ToolDevice& d = s.device();
    const std::string display = "the " + modelName(d) + " on " + s.portName();
    if (d.firmwareFamily() == FirmwareFamily::None)
        throw ToolFailure{kUsageError, "firmware restart: " + display + " takes no firmware from the computer; "
                                                                       "nothing was sent to the display"};
    const KvCom::BootLoader found = s.bootLoader();
    if (found == KvCom::BootLoader::None) {
        std::cerr << "firmware restart: " << display << " runs its firmware; nothing was sent\n";
        return kOk;
    }
    confirm(s.options, "Start the firmware that " + display +
                           " holds? Only for an upload that stopped before the erase; after an erase the "
                           "firmware must be loaded again.");
    bool started = false;
    {
        std::unique_ptr<KvCom::SerialPort> port = openRawPort(s.portName());
        started = found == KvCom::BootLoader::Eprom ? KvCom::leaveEpromBootLoader(*port)
                                                    : KvCom::restartIapIntoFirmware(*port, d.getDeviceType());
    }
    if (!started)
        throw ToolFailure{kDeviceError, "firmware restart: " + display +
                                            " stays in its boot loader: its firmware is not complete; load it "
                                            "with \"" + recoveryCommand(s) + "\""};
    if (found == KvCom::BootLoader::Iap) {
        // The display leaves the USB bus and comes back in its firmware.
        std::cerr << "firmware restart: " << display << " restarts into its firmware\n";
        return kOk;
    }
    Session after(s.options);
    if (after.inBootLoader())
        throw ToolFailure{kDeviceError, "firmware restart: " + display +
                                            " is back in its boot loader: its firmware is not complete; load it "
                                            "with \"" + recoveryCommand(after) + "\""};
    std::cerr << "firmware restart: " << display << " runs its firmware again\n";
    return kOk;
}

}  // namespace

void addFirmwareCommands(CLI::App& app, CommandLine& line)
{
    Arguments& values = line.arguments;
    CLI::App* firmware = app.add_subcommand("firmware", "load new firmware into the display (asks first)");
    firmware->require_subcommand(1);
    CLI::App* load = firmware->add_subcommand("load", "the display's firmware from an Intel HEX file");
    load->add_option("FILE", values.firmwareFile, "firmware file")->required()->check(existingLocalFile());
    choose(load, line, [](Session& s, const Arguments& a) { return cmdFirmware(s, FirmwareKind::Main, a.firmwareFile); });
    CLI::App* braille = firmware->add_subcommand("braille", "the braille controller's firmware");
    braille->add_option("FILE", values.firmwareFile, "firmware file")->required()->check(existingLocalFile());
    choose(braille, line,
           [](Session& s, const Arguments& a) { return cmdFirmware(s, FirmwareKind::Braille, a.firmwareFile); });
    CLI::App* usb = firmware->add_subcommand("usb", "the USB controller's firmware");
    usb->add_option("FILE", values.firmwareFile, "firmware file")->required()->check(existingLocalFile());
    choose(usb, line, [](Session& s, const Arguments& a) { return cmdFirmware(s, FirmwareKind::Usb, a.firmwareFile); });
    CLI::App* restart = firmware->add_subcommand(
        "restart", "start the firmware a display in its boot loader holds (after an upload stopped before the erase)");
    choose(restart, line, [](Session& s, const Arguments&) { return cmdFirmwareRestart(s); });
}

}  // namespace KvTool
