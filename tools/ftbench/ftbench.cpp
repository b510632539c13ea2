// ftbench: how close the file transfers come to what the line allows, and
// how much memory they need for a large file.
//
// Throughput: files are copied onto and fetched from a simulated display
// whose port paces every byte at the line rate (8O1, 11 bits a byte). The
// protocol's limit is the time the exchanged bytes, both directions, occupy
// the line; the ratio is that time over the time the transfer took.
//
// Memory: a 50 MB file is copied onto and fetched from a display that keeps
// nothing (it answers the protocol and counts), so that every live heap byte
// counted belongs to the transfer.
//
// ftbench [--quick]   --quick: smaller files, for a look in a few seconds.
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "device/MorvaneDevice.h"
#include "filetransfer/BrailleSystemVersion2005FileTransferStrategy.h"
#include "filetransfer/KvBrlOsFileTransferStrategy.h"
#include "filetransfer/QuenbyFileTransferStrategy.h"
#include "platform/KvException.h"
#include "platform/PortFactory.h"
#include "sim/FileSystemHandlers.h"
#include "sim/SimCatalogue.h"
#include "sim/SimLine.h"
#include "sim/SimPort.h"

namespace {

// Heap bytes now held through the replaced operators below, counted in usable block sizes. Memory
// taken straight from malloc is not counted. Atomic, so allocations on several threads still add
// up.
std::atomic<long long> liveHeap{0};
std::atomic<long long> peakHeap{0};

// Adds the size malloc really reserved, not the size asked for. operator delete can ask for the
// same figure again, so the two sides cancel exactly without a size being stored beside each
// block.
void noteAllocation(void* p)
{
    if (!p)
        return;
    long long now = liveHeap += static_cast<long long>(malloc_usable_size(p));
    long long peak = peakHeap.load();
    // A failed exchange reloads peak with the value another thread stored, so the loop ends either
    // when our total is in or when a higher one already is. The peak can only rise here.
    while (now > peak && !peakHeap.compare_exchange_weak(peak, now)) {
    }
}

}  // namespace

void* operator new(std::size_t size)
{
    // malloc(0) may return null, which would be mistaken for exhausted memory, so an empty request
    // takes one byte.
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    noteAllocation(p);
    return p;
}

void operator delete(void* p) noexcept
{
    if (!p)
        return;
    // The size must be read before the block is freed; afterwards the pointer may no longer be
    // inspected.
    liveHeap -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}

// The sized and array forms all pass through the two operators above, so each block is counted
// once when taken and once when released.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

using namespace KvCom;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The process id in the name keeps two benches running at once out of each other's files. main
// removes the directory at the end.
fs::path scratch()
{
    fs::path dir = fs::temp_directory_path() / ("ftbench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

// Fills the file from a fixed seed, so every run transfers the same bytes. The generator runs on
// from chunk to chunk, and its top byte is used because the low bits of such a generator repeat
// after short periods.
void writePattern(const fs::path& path, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> chunk(1 << 16);
    std::uint32_t x = 12345;
    for (std::size_t done = 0; done < size;) {
        for (auto& c : chunk) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 24);
        }
        // The last chunk is cut to fit: for 2048 bytes a full 65536 are generated and 2048
        // written, while 131072 takes two whole chunks.
        std::size_t n = std::min(chunk.size(), size - done);
        out.write(chunk.data(), static_cast<std::streamsize>(n));
        done += n;
    }
}

// A slot-addressed display that answers every exchange at once and keeps no file.
class CountingDisplayPort : public SerialPort {
public:
    // newest selects 8-byte numbers and blocks of up to 512 bytes, otherwise 4 and 80. fileSize is
    // what a fetch will deliver, so a port that is only copied onto gets 0.
    CountingDisplayPort(bool newest, std::uint64_t fileSize) : wide(newest), remaining(fileSize) {}

    // Input is collected and worked off as far as complete messages go, so it makes no difference
    // how the sender splits its writes. The replies are queued before this returns, and a
    // following read never has to wait.
    void writeBuffer(const std::uint8_t* data, unsigned length) override
    {
        in.insert(in.end(), data, data + length);
        while (step())
            ;
    }
    unsigned readBuffer(std::uint8_t* buffer, unsigned length) override
    {
        unsigned n = 0;
        while (n < length && !out.empty()) {
            buffer[n++] = out.front();
            out.pop_front();
        }
        // An empty queue stands for a display that does not answer. A partly filled buffer is a
        // normal result, and the caller gets the shorter count.
        if (n == 0)
            throw CannotReadFromPortException(u"CountingDisplayPort -- silence");
        return n;
    }
    std::uint8_t readByte() override
    {
        std::uint8_t b = 0;
        readBuffer(&b, 1);
        return b;
    }
    void purge() override {}
    void setBaudRate(int) override {}
    int getBaudRate() override { return 115200; }
    bool supportsBaudRateChange() override { return false; }
    PortType getPortType() override { return PortType::Native; }

    // Sums the length fields of the frames, including the one that carries the name of a file to
    // fetch, but not the three bytes around each payload.
    std::uint64_t received = 0;

private:
    // A fetch goes from Command to SendName, then alternates SendBlockAck and SendSyncAck until
    // nothing remains. A copy onto the display passes through Frame once per block and returns to
    // Command each time.
    enum class State { Command, Frame, Confirm, SendName, SendBlockAck, SendSyncAck };

    void answer(std::initializer_list<std::uint8_t> bytes) { out.insert(out.end(), bytes); }

    // Takes one complete message off the input and queues its reply. False means more bytes are
    // needed; the input is then left as it was, so the next write can complete it.
    bool step()
    {
        if (in.empty())
            return false;
        switch (state) {
        case State::Command: {
            const std::uint8_t c = in.front();
            in.pop_front();
            if (c == 0x25) {
                answer({0x06, 0x25});
                // Two numbers, most significant byte first. The wide form comes out as 00 00 00 00
                // FF FF FF FF, the narrow one as FF FF FF FF. The constant must be 64 bits wide
                // because the shift reaches 56.
                for (int i = 0; i < 2; ++i)
                    for (int b = (wide ? 8 : 4) - 1; b >= 0; --b)
                        out.push_back(static_cast<std::uint8_t>((0xFFFFFFFFull >> (8 * b)) & 0xFF));
                answer({0x16});
                state = State::Confirm;
            } else if (c == 0x03) {
                answer({0x06, 0x03});
                state = State::Frame;
            } else if (c == 0x04 || c == 0x43) {
                answer({0x06, c});
            } else if (c == 0x21) {
                answer({0x06, 0x21});
                state = State::SendName;
            }
            // A byte that is no known command is dropped without a reply; the caller notices
            // through the exception on its next read.
            return true;
        }
        case State::Confirm:
            if (in.size() < 2)
                return false;
            // The two bytes of the host's confirmation are discarded unseen.
            in.erase(in.begin(), in.begin() + 2);
            state = State::Command;
            return true;
        case State::Frame:
        case State::SendName: {
            if (in.size() < 2)
                return false;
            // Length with the low byte first, plus the two length bytes and one closing byte: 00
            // 02 means 512 bytes of payload and 515 in total.
            const std::size_t total = (in[0] | (in[1] << 8)) + 3u;
            if (in.size() < total)
                return false;
            received += total - 3;
            in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(total));
            answer({0x06, 0x16});
            if (state == State::SendName) {
                // 03 announces a block, 04 the end. An empty file therefore ends right after its
                // name, without any block.
                answer({remaining ? std::uint8_t{0x03} : std::uint8_t{0x04}});
                state = remaining ? State::SendBlockAck : State::Command;
            } else {
                state = State::Command;
            }
            return true;
        }
        case State::SendBlockAck:
        case State::SendSyncAck: {
            if (in.size() < 2)
                return false;
            in.erase(in.begin(), in.begin() + 2);
            if (state == State::SendBlockAck) {
                // With 100 bytes remaining, the narrow form sends a block of 80 and then one of
                // 20. The count goes out low byte first, so 512 becomes 00 02.
                const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, wide ? 512 : 80));
                answer({static_cast<std::uint8_t>(count & 0xFF), static_cast<std::uint8_t>(count >> 8)});
                for (std::size_t i = 0; i < count; ++i)
                    out.push_back(static_cast<std::uint8_t>(i));
                out.push_back(0x16);
                // Must be lowered before the next acknowledgement arrives, since that one decides
                // from it between another block and the end.
                remaining -= count;
                state = State::SendSyncAck;
            } else {
                answer({remaining ? std::uint8_t{0x03} : std::uint8_t{0x04}});
                state = remaining ? State::SendBlockAck : State::Command;
            }
            return true;
        }
        }
        return false;
    }

    bool wide;
    std::uint64_t remaining;
    State state = State::Command;
    // Between writes this holds only an unfinished message, so the display's own share of the
    // counted heap does not grow with the file.
    std::deque<std::uint8_t> in;
    std::deque<std::uint8_t> out;
};

// The Quenby display: ACK for the command, every block and the end.
class CountingQuenbyPort : public SerialPort {
public:
    // Only counts bytes, never stores them. Writes of 2, 513, 513 and 1 byte, the last being 04,
    // leave four acknowledgements to be read.
    void writeBuffer(const std::uint8_t* data, unsigned length) override
    {
        pending += length;
        // 05 02, 513-byte blocks, the closing 04: one ACK each.
        while (pending >= 2 && !started) {
            pending -= 2;
            started = true;
            acks++;
        }
        while (pending >= 513) {
            pending -= 513;
            acks++;
        }
        // A single byte left over at a block boundary, written on its own, is taken as the end and
        // not as the start of a block.
        if (pending == 1 && length == 1 && data[0] == 0x04) {
            pending = 0;
            acks++;
        }
    }
    // Hands out one acknowledgement per call, however many bytes were asked for.
    unsigned readBuffer(std::uint8_t* buffer, unsigned length) override
    {
        if (acks == 0 || length == 0)
            throw CannotReadFromPortException(u"CountingQuenbyPort -- silence");
        acks--;
        buffer[0] = 0x06;
        return 1;
    }
    std::uint8_t readByte() override
    {
        std::uint8_t b = 0;
        readBuffer(&b, 1);
        return b;
    }
    void purge() override {}
    void setBaudRate(int) override {}
    int getBaudRate() override { return 115200; }
    bool supportsBaudRateChange() override { return false; }
    PortType getPortType() override { return PortType::Native; }

private:
    std::size_t pending = 0;
    int acks = 0;
    bool started = false;
};

// One row of the throughput table. type and version choose the simulated display; baud enters only
// the calculated limit, not the port; speedChange selects the HID port with its serial bridge.
struct Paced {
    const char* what;
    std::uint8_t type;
    int version;
    int baud;
    bool speedChange;
    std::size_t size;
};

// Counts whatever the trace holds, so the trace must be cleared before each transfer. At 11 bits a
// byte, 19200 baud carries about 1745 bytes a second, and 2048 bytes take about 1.17 s.
double lineSeconds(const KvSim::SimTrace& trace, int baud)
{
    std::uint64_t bytes = 0;
    for (const auto& e : trace.bytes())
        bytes += e.bytes.size();
    return static_cast<double>(KvSim::transferTimeNs(bytes, baud)) / 1e9;
}

// Every port opened, serial or HID and whatever its number or path, is a new SimPort on the same
// display. The display is held by reference and must outlive this object.
class OnePort : public PortFactory {
public:
    OnePort(KvSim::SimDisplay& d, KvSim::SimPortOptions o) : display(d), options(o), scope(*this) {}
    std::unique_ptr<SerialPort> openComPort(int) override { return std::make_unique<KvSim::SimPort>(display, options); }
    std::unique_ptr<SerialPort> openHidPort(const char16_t*) override { return openComPort(0); }

private:
    KvSim::SimDisplay& display;
    KvSim::SimPortOptions options;
    // Declared last, so the display and options are set before the factory is handed over, and
    // this member is the first to be destroyed.
    ScopedPortFactory scope;
};

void throughput(const fs::path& dir, bool quick)
{
    const Paced runs[] = {
        {"2000 generation, 19200 baud", 0x74, 0, 19200, false, quick ? 2048u : 16384u},
        {"20010 generation, 115200 baud", 0x74, 2, 115200, true, quick ? 16384u : 131072u},
        {"newest family, 115200 baud", 0x54, 257, 115200, true, quick ? 32768u : 262144u},
    };
    std::printf("Throughput against the paced line (ratio = line time of the exchanged bytes / elapsed time)\n");
    std::printf("%-32s %-7s %10s %12s %12s %7s\n", "family", "way", "bytes", "elapsed s", "payload B/s", "ratio");
    for (const Paced& r : runs) {
        auto display = KvSim::makeDisplay(r.type, r.version);
        KvSim::SimPortOptions options;
        if (r.speedChange) {
            options.kind = KvSim::SimPortKind::Hid;
            options.hidSerialBridge = true;
        }
        options.pacing = true;
        // Declared before the device and so destroyed after it, which keeps the factory in place
        // for the device's whole life.
        OnePort ports(*display, options);
        MorvaneDevice device(3u);
        const fs::path up = dir / "paced-up.bin";
        const fs::path down = dir / "paced-down.bin";
        writePattern(up, r.size);
        // The order matters: the second pass fetches the bench.bin that the first one stored. The
        // device methods are named from the display's side, so receiveFile copies onto it and
        // sendFile fetches from it.
        for (int way = 0; way < 2; ++way) {
            display->trace().clear();
            auto start = std::chrono::steady_clock::now();
            if (way == 0)
                device.receiveFile(up.u16string().c_str(), u"bench.bin", 0, 1, nullptr);
            else
                device.sendFile(u"bench.bin", down.u16string().c_str(), r.size, nullptr);
            double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            double limit = lineSeconds(display->trace(), r.baud);
            // A limit of 1.2 s against 1.5 s elapsed gives a ratio of 0.8. The payload rate leaves
            // out the protocol's own bytes, so it stays below the line rate even at a ratio of 1.
            std::printf("%-32s %-7s %10zu %12.3f %12.0f %7.3f\n", r.what, way == 0 ? "to" : "from", r.size, elapsed,
                        r.size / elapsed, limit / elapsed);
        }
    }
}

void memory(const fs::path& dir, std::size_t size)
{
    std::printf("\nPeak live heap for a %zu-byte file (a display that keeps nothing)\n", size);
    const fs::path up = dir / "big-up.bin";
    const fs::path down = dir / "big-down.bin";
    writePattern(up, size);
    // Resets the peak to the present level before the transfer, so earlier peaks and blocks
    // already held, such as the port's, drop out of the result. The peak only rises from there, so
    // the figure is never negative.
    auto measure = [&](const char* what, auto&& transfer) {
        const long long before = liveHeap.load();
        peakHeap.store(before);
        auto start = std::chrono::steady_clock::now();
        transfer();
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-40s peak %8lld bytes above the start, %6.2f s\n", what, peakHeap.load() - before, elapsed);
    };
    {
        BrailleSystemVersion2000FileTransferStrategy s;
        CountingDisplayPort port(false, 0);
        measure("2000 generation, to the display", [&] {
            s.receiveFile(port, nullptr, up.u16string().c_str(), u"big.bin", 0, 1, nullptr);
        });
        CountingDisplayPort from(false, size);
        measure("2000 generation, from the display", [&] {
            s.sendFile(from, nullptr, u"big.bin", down.u16string().c_str(), size, nullptr);
        });
    }
    {
        KvBrlOsFileTransferStrategy s;
        CountingDisplayPort port(true, 0);
        measure("newest family, to the display", [&] {
            s.receiveFile(port, nullptr, up.u16string().c_str(), u"big.bin", 0, 1, nullptr);
        });
        CountingDisplayPort from(true, size);
        measure("newest family, from the display", [&] {
            s.sendFile(from, nullptr, u"big.bin", down.u16string().c_str(), size, nullptr);
        });
    }
    {
        // Measured in one direction only, as this port gives acknowledgements and has no file data
        // to send.
        QuenbyFileTransferStrategy s;
        CountingQuenbyPort port;
        measure("Quenby, to the display", [&] {
            s.receiveFile(port, nullptr, up.u16string().c_str(), u"big", 0, 0, nullptr);
        });
    }
    // Both fetches write to the same path, so this looks at the newest family's file. A difference
    // shows as a line of output, not in the exit status.
    if (fs::file_size(down) != size)
        std::printf("fetched file has %ju bytes, expected %zu\n", static_cast<std::uintmax_t>(fs::file_size(down)), size);
}

}  // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const fs::path dir = scratch();
    int status = 0;
    try {
        throughput(dir, quick);
        memory(dir, quick ? (5u << 20) : (50u << 20));
    } catch (const KvException& e) {
        std::fprintf(stderr, "ftbench: %s\n", toUtf8(e.getMessage()).c_str());
        status = 1;
    }
    std::error_code ignored;
    // The error_code form does not throw for a file system error, so a directory that cannot be
    // removed leaves the result of the run unchanged.
    fs::remove_all(dir, ignored);
    return status;
}
