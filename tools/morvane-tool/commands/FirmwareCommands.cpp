// firmware: new firmware for the display and its controllers.
#include <iostream>

#include "ToolCommand.h"
#include "TransferWatch.h"
#include "commands/Commands.h"
#include "platform/KvException.h"

using nlohmann::json;
using KvCom::KvException;
using KvCom::KvString;

namespace KvTool {

namespace {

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
    return "working";
}

// Phases as lines, the upload itself as the transfer's progress.
class FirmwareWatch final : public KvCom::FirmwareUploadSink, public KvCom::SecondaryFirmwareUploadProgressSink {
public:
    FirmwareWatch(KvCom::MorvaneDevice& d, const std::string& name) : transfer(d, name), lastPercent(-1) {}
    bool wasCancelled() const { return transfer.wasCancelled(); }

    void progress(KvCom::MorvaneDevice* device, const char16_t* fileName, int fileCount, int fileIndex,
                  std::uint64_t totalBytes, std::uint64_t fileBytes, std::uint64_t totalDone,
                  std::uint64_t fileDone) override
    {
        transfer.progress(device, fileName, fileCount, fileIndex, totalBytes, fileBytes, totalDone, fileDone);
    }
    void phase(KvCom::MorvaneDevice*, KvCom::FirmwarePhase phase) override
    {
        transfer.endLine();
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
    int lastPercent;
};

enum class FirmwareKind { Main, Braille, Usb };

int cmdFirmware(Session& s, FirmwareKind kind, const std::string& file)
{
    KvCom::MorvaneDevice& d = s.device();
    const char* what = kind == FirmwareKind::Main ? "firmware" : kind == FirmwareKind::Braille ? "braille controller firmware" : "USB controller firmware";
    confirm(s.options, std::string("Load the ") + what + " \"" + file + "\" into the " + utf8(d.getDeviceName(nullptr)) +
                           " on " + s.portName() + "? Do not disconnect the display until it has finished.");
    KvString path = KvCom::fromUtf8(file);
    FirmwareWatch watch(d, baseName(file));
    if (kind == FirmwareKind::Main)
        d.loadFirmware(path.c_str(), &watch);
    else if (kind == FirmwareKind::Braille)
        d.loadBrailleFirmware(path.c_str(), &watch);
    else
        d.loadUsbFirmware(path.c_str(), &watch);
    if (watch.wasCancelled())
        throw KvCom::TransmissionCanceledByUserException(KvString(u"morvane-tool -- upload cancelled"));
    std::cerr << "firmware loaded\n";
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
}

}  // namespace KvTool
