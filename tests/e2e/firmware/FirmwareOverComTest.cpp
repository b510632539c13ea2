// A firmware upload through the library's device object and COM port into
// the boot loader that morvane-sim plays (see CMakeLists.txt), with the
// protocol's real pauses.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/MorvaneDevice.h"
#include "firmware/FirmwareUploadStrategy.h"
#include "platform/KvException.h"
#include "platform/Text.h"

namespace {

using namespace KvCom;

// An unset variable and one that holds no number both come out as 0. The check here only records a
// failure and returns, so a caller must assert on the result before opening a port.
unsigned simulatedPort()
{
    const char* value = std::getenv("KV_SIM_COM");
    int n = value ? std::atoi(value) : 0;
    EXPECT_GT(n, 0) << "KV_SIM_COM names no port; run under morvane-sim";
    return static_cast<unsigned>(n);
}

// Builds one Intel HEX line with the address high byte first. The end record, record(1, 0, {}),
// has the bytes 00 00 00 01, whose sum 1 gives the checksum FF and the text ":00000001FF".
std::string record(std::uint8_t type, std::uint16_t address, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> all = {static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(address >> 8),
                                     static_cast<std::uint8_t>(address), type};
    all.insert(all.end(), data.begin(), data.end());
    std::uint8_t sum = 0;
    for (std::uint8_t b : all)
        sum = static_cast<std::uint8_t>(sum + b);
    // The negated sum makes all bytes of the record, checksum included, add up to 0 modulo 256.
    all.push_back(static_cast<std::uint8_t>(-sum));
    std::string text = ":";
    char digits[3];
    for (std::uint8_t b : all) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    return text + "\r\n";
}

struct Phases : FirmwareUploadSink {
    void progress(MorvaneDevice*, const char16_t*, int, int, std::uint64_t, std::uint64_t, std::uint64_t,
                  std::uint64_t) override
    {
        ++reports;
    }
    void phase(MorvaneDevice*, FirmwarePhase p) override { seen.push_back(p); }
    std::vector<int> seen;
    int reports = 0;
};

// morvane-sim --type 0x74 --version 2 --set eprom.banks=4
TEST(BootLoaderOverCom, TwoFilesIntoTwoOfFourBanks)
{
    unsigned n = simulatedPort();
    ASSERT_GT(n, 0u);
    wchar_t folder[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    std::wstring base = std::wstring(folder) + L"kvfw-e2e-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring names[2] = {base + L".hex", base + L".H01"};
    for (int f = 0; f < 2; ++f) {
        std::string text;
        for (int r = 0; r < 120; ++r) {
            std::vector<std::uint8_t> data(16);
            // Adding f makes the two files differ at every address: byte 2 of record 1 is 0x12 in
            // the first and 0x13 in the second.
            for (std::size_t i = 0; i < data.size(); ++i)
                data[i] = static_cast<std::uint8_t>(r * 16 + i + f);
            text += record(0, static_cast<std::uint16_t>(r * 16), data);
        }
        text += record(1, 0, {});
        // Binary mode keeps the "\r\n" of each record from being written as "\r\r\n".
        FILE* out = _wfopen(names[f].c_str(), L"wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }

    Phases sink;
    try {
        MorvaneDevice device(n);
        // Only the .hex name is passed; the .H01 file lies beside it under the same base name.
        device.loadFirmware(reinterpret_cast<const char16_t*>(names[0].c_str()), &sink);
        // Back in its firmware the display answers as before.
        EXPECT_FALSE(device.getSerialNumber().empty());
        device.updateDeviceProperties();
    } catch (const KvException& e) {
        // A recorded failure instead of FAIL() lets the test go on to delete both files.
        ADD_FAILURE() << toUtf8(e.getMessage());
    }
    EXPECT_EQ(sink.seen, (std::vector<int>{0, 1, 2, 3, 4, 6, 6, 5}));
    EXPECT_GE(sink.reports, 3);
    for (const std::wstring& name : names)
        DeleteFileW(name.c_str());
}

}  // namespace
