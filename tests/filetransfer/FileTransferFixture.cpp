/*
 * Backs the file transfer tests with real temporary files and one simulated display. The display
 * object is shared: the ready-made port and the ports opened through the factory methods all act
 * on it, so what one connection stores, another one finds. Progress reports and writes pass
 * through hooks that let a test act in the middle of a transfer.
 */
#include "FileTransferFixture.h"

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace KvTest {

namespace {

fs::path fromKv(const std::string& root, const std::string& name) { return fs::u8path(root) / fs::u8path(name); }

}  // namespace

LocalFolder::LocalFolder()
{
    // The counter keeps folders of one process apart, the random number those of test programs
    // running side by side.
    static int counter = 0;
    std::random_device seed;
    fs::path base = fs::temp_directory_path() /
                    ("kvft-" + std::to_string(seed()) + "-" + std::to_string(++counter));
    fs::create_directories(base);
    root = base.u8string();
}

LocalFolder::~LocalFolder()
{
    // With an error code the removal reports failure without a filesystem exception, which would
    // end the program if it left a destructor.
    std::error_code ignored;
    fs::remove_all(fs::u8path(root), ignored);
}

KvCom::KvString LocalFolder::path(const std::string& name) const
{
    return fromKv(root, name).u16string();
}

void LocalFolder::write(const std::string& name, const Bytes& content) const
{
    std::ofstream out(fromKv(root, name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

Bytes LocalFolder::read(const std::string& name) const
{
    // A file that cannot be opened reads as empty, so only exists() tells a missing file from an
    // empty one.
    std::ifstream in(fromKv(root, name), std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool LocalFolder::exists(const std::string& name) const { return fs::exists(fromKv(root, name)); }

Bytes randomBytes(std::size_t size, std::uint32_t seed)
{
    // The standard fixes this generator's sequence, so a seed gives the same bytes on every
    // platform.
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(generator() & 0xFF);
    return bytes;
}

Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

void RecordingSink::progress(KvCom::MorvaneDevice*, const char16_t*, int fileCount, int fileIndex,
                             std::uint64_t totalBytes, std::uint64_t fileBytes, std::uint64_t totalDone,
                             std::uint64_t fileDone)
{
    // The flag is only ever cleared here, so one bad report stays visible after later good ones.
    if (fileCount != 1 || fileIndex != 1 || totalBytes != fileBytes || totalDone != fileDone)
        consistent = false;
    calls.push_back({totalBytes, totalDone});
    if (onProgress)
        onProgress(calls.back());
}

void WatchedPort::writeBuffer(const std::uint8_t* data, unsigned length)
{
    if (beforeWrite)
        beforeWrite(data, length);
    ForwardingPort::writeBuffer(data, length);
}

SimulatedDisplay::SimulatedDisplay(std::uint8_t type, int version, KvSim::SimPortOptions options)
    : display(KvSim::makeDisplay(type, version)), portOptions(options), port(*display, options), scope(*this)
{
}

SimulatedDisplay::~SimulatedDisplay() = default;

std::unique_ptr<KvCom::SerialPort> SimulatedDisplay::openComPort(int)
{
    return std::make_unique<KvSim::SimPort>(*display, portOptions);
}

std::unique_ptr<KvCom::SerialPort> SimulatedDisplay::openHidPort(const char16_t*)
{
    // Changes a copy, so ports opened later still start from the options the test chose.
    KvSim::SimPortOptions hid = portOptions;
    hid.kind = KvSim::SimPortKind::Hid;
    return std::make_unique<KvSim::SimPort>(*display, hid);
}

KvSim::SimPortOptions speedChangingPort()
{
    KvSim::SimPortOptions options;
    options.kind = KvSim::SimPortKind::Hid;
    options.hidSerialBridge = true;
    return options;
}

}  // namespace KvTest
