/*
 * Builds the material the firmware tests run on: temporary files, HEX records and images with
 * known contents, simulator ports and sinks that keep what they are told. Images are generated
 * together with the memory contents they describe, so a test can upload the text and compare the
 * simulated flash with the map. Paths are kept as KvString and converted at the file system
 * boundary.
 */
#include "FirmwareTestSupport.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace KvTest {

using namespace KvCom;

namespace {

// Windows paths take the UTF-16 units as they are, other systems get UTF-8; fromPath is the
// reverse.
std::filesystem::path toPath(const KvString& name)
{
#ifdef _WIN32
    return std::filesystem::path(std::wstring(name.begin(), name.end()));
#else
    return std::filesystem::path(toUtf8(name));
#endif
}

KvString fromPath(const std::filesystem::path& path)
{
#ifdef _WIN32
    std::wstring w = path.wstring();
    return KvString(w.begin(), w.end());
#else
    return fromUtf8(path.string());
#endif
}

}  // namespace

FirmwareFolder::FirmwareFolder()
{
    static std::atomic<int> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // The counter keeps folders of one process apart even when two are made within the same clock
    // tick.
    std::filesystem::path p = std::filesystem::temp_directory_path() /
                              ("kvfw-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(p);
    folder = fromPath(p);
}

FirmwareFolder::~FirmwareFolder()
{
    std::error_code ignored;
    // The error_code overload reports a file that cannot be removed through ignored instead of
    // throwing out of the destructor.
    std::filesystem::remove_all(toPath(folder), ignored);
}

KvString FirmwareFolder::path(const char* name) const
{
    return fromPath(toPath(folder) / name);
}

KvString FirmwareFolder::write(const char* name, const std::string& content) const
{
    KvString full = path(name);
    std::filesystem::path p = toPath(full);
    std::filesystem::create_directories(p.parent_path());
    // Binary mode keeps CR LF and LF exactly as given, which the line end tests depend on. Opening
    // truncates, so writing the same name again replaces the old content, and the stream is closed
    // by the time the caller can use the path.
    std::ofstream out(p, std::ios::binary);
    out << content;
    return full;
}

// Lays out count, address high byte, address low byte, type, data and checksum. The count is a
// single byte, so data must not exceed 255 bytes.
std::string hexRecord(std::uint8_t type, std::uint16_t address, const Bytes& data)
{
    Bytes all = {static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(address >> 8),
                 static_cast<std::uint8_t>(address & 0xFF), type};
    all.insert(all.end(), data.begin(), data.end());
    std::uint8_t sum = 0;
    for (std::uint8_t b : all)
        sum = static_cast<std::uint8_t>(sum + b);
    // Makes all bytes of the record add up to 0 modulo 256: a sum of 0x0E gives 0xF2.
    all.push_back(static_cast<std::uint8_t>(-sum));
    std::string text = ":";
    char digits[3];
    for (std::uint8_t b : all) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    return text;
}

HexImage makeHexImage(int records, std::uint32_t base, std::uint8_t seed)
{
    HexImage image;
    // No address shifted right by 16 can equal this value, so the first data record is preceded by
    // an address record even when base is 0.
    std::uint32_t upper = 0xFFFFFFFFu;
    // The same seed gives the same bytes in each run; unsigned overflow simply wraps. A base that
    // is a multiple of 16 keeps a record from straddling a 64 KiB boundary.
    std::uint32_t value = seed * 2654435761u + 1;
    for (int r = 0; r < records; ++r) {
        std::uint32_t address = base + static_cast<std::uint32_t>(r) * 16;
        if ((address >> 16) != upper) {
            upper = address >> 16;
            image.text += hexRecord(0x04, 0, {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)});
            image.text += "\r\n";
        }
        Bytes data(16);
        for (std::size_t i = 0; i < data.size(); ++i) {
            value = value * 1103515245u + 12345u;
            // Takes bits 16 to 23, since the low bits of such a generator repeat after short
            // periods.
            data[i] = static_cast<std::uint8_t>(value >> 16);
            image.data[address + static_cast<std::uint32_t>(i)] = data[i];
        }
        image.text += hexRecord(0x00, static_cast<std::uint16_t>(address & 0xFFFF), data) + "\r\n";
    }
    image.text += hexRecord(0x01, 0, {}) + "\r\n";
    return image;
}

// scope is declared last in the class, so display and hid are set before the factory is handed
// over, and scope is destroyed before them.
SimDisplayPorts::SimDisplayPorts(KvSim::SimDisplay& d, bool useHid) : display(d), hid(useHid), scope(*this) {}

// The port number is ignored. With hid set, a device created by number still ends up on a HID
// port.
std::unique_ptr<SerialPort> SimDisplayPorts::openComPort(int)
{
    return std::make_unique<KvSim::SimPort>(display, hid ? hidOptions() : comOptions());
}

std::unique_ptr<SerialPort> SimDisplayPorts::openHidPort(const char16_t*)
{
    return std::make_unique<KvSim::SimPort>(display, hidOptions());
}

KvSim::SimPortOptions comOptions()
{
    KvSim::SimPortOptions o;
    o.kind = KvSim::SimPortKind::Com;
    return o;
}

KvSim::SimPortOptions hidOptions()
{
    KvSim::SimPortOptions o;
    o.kind = KvSim::SimPortKind::Hid;
    return o;
}

void RecordingUploadSink::progress(MorvaneDevice* device, const char16_t* fileName, int fileCount, int fileIndex,
                                   std::uint64_t totalBytes, std::uint64_t fileBytes, std::uint64_t totalDone,
                                   std::uint64_t fileDone)
{
    seenDevice = device;
    // A null file name is stored as empty text. The report is stored before the callback runs, so
    // the first callback gets number 1.
    reports.push_back({fileName ? fileName : u"", fileCount, fileIndex, totalBytes, fileBytes, totalDone, fileDone});
    if (onProgress)
        onProgress(reports.size());
}

void RecordingUploadSink::phase(MorvaneDevice* device, FirmwarePhase phase)
{
    seenDevice = device;
    phases.push_back(phase);
}

Bytes writtenTo(KvSim::SimDisplay& display)
{
    return display.trace().toDisplay();
}

// Overlapping matches count separately: {1, 1} occurs twice in {1, 1, 1}. An empty pattern counts
// as 0 rather than matching at each position.
std::size_t occurrences(const Bytes& bytes, const Bytes& pattern)
{
    if (pattern.empty() || bytes.size() < pattern.size())
        return 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i + pattern.size() <= bytes.size(); ++i)
        if (std::equal(pattern.begin(), pattern.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i)))
            ++n;
    return n;
}

}  // namespace KvTest
