#include "sim/SimPort.h"

#include <algorithm>
#include <thread>

#include "platform/KvException.h"

namespace KvSim {

namespace {
constexpr std::uint64_t kNsPerMs = 1000000;
}

// The members after opts are set from opts, not from options, which has been moved from; clk()
// reads opts too, so opts must stay declared ahead of openedAt.
SimPort::SimPort(SimDisplay& d, SimPortOptions options)
    : display(d),
      opts(std::move(options)),
      baud(opts.initialBaudRate),
      openedAt(clk().tickCount()),
      openedAtPrecise(std::chrono::steady_clock::now())
{
    display.trace().mark(SimEvent::Open);
}

SimPort::~SimPort()
{
    // Answers still on the way are lost with the port, as on a real line.
    display.takeOutput();
    display.endSession();
    display.trace().mark(SimEvent::Close);
}

KvCom::Clock& SimPort::clk() const
{
    return opts.clock ? *opts.clock : KvCom::clock();
}

bool SimPort::precise() const
{
    // The system clock's tick count and sleeps have whole milliseconds; at
    // 115200 baud a short answer takes a fifth of one, so a paced line on
    // the real clock keeps its own time in nanoseconds. Fake clocks keep
    // their milliseconds, which tests count on.
    return opts.pacing && &clk() == &KvCom::platformClock();
}

std::uint64_t SimPort::nowNs() const
{
    if (precise())
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::steady_clock::now() - openedAtPrecise)
                                              .count());
    // The difference is taken in 32 bits, so a tick count that wraps still gives the elapsed time:
    // opened at 0xFFFFFFF0 and read at 0x10, it is 32 ms.
    return std::uint64_t{static_cast<std::uint32_t>(clk().tickCount() - openedAt)} * kNsPerMs;
}

void SimPort::sleepUntil(std::uint64_t ns)
{
    std::uint64_t now = nowNs();
    if (ns <= now)
        return;
    if (precise()) {
        std::this_thread::sleep_until(openedAtPrecise + std::chrono::nanoseconds(ns));
        return;
    }
    // Rounded up to whole milliseconds: 1.2 ms left sleeps 2. Rounded down, the last fraction
    // would become a sleep of 0 and collect() would spin on a byte that is not due yet.
    std::uint64_t ms = (ns - now + kNsPerMs - 1) / kNsPerMs;
    clk().sleep(static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, 0xFFFFFFFFu)));
}

void SimPort::drain()
{
    std::vector<SimOutput> answers = display.takeOutput();
    if (answers.empty())
        return;
    std::uint64_t now = nowNs();
    for (const SimOutput& a : answers) {
        // An answer starts after its own delay, but not before the previous one has left the line.
        // This keeps the queue in order of time, which takeArrived() and purge() rely on when they
        // stop at the first byte not yet due.
        std::uint64_t t = std::max(now + std::uint64_t{a.delayMs} * kNsPerMs, lineFreeAt);
        std::uint64_t start = t;
        for (std::size_t i = 0; i < a.bytes.size(); ++i) {
            // From the start of the answer, so that rounding does not add up byte by byte.
            std::uint64_t at = start + (opts.pacing ? transferTimeNs(i + 1, baud, opts.bitsPerByte) : 0);
            inbound.push_back({at, a.bytes[i]});
            t = at;
        }
        lineFreeAt = t;
    }
}

void SimPort::writeBuffer(const std::uint8_t* data, unsigned length)
{
    if (opts.kind == SimPortKind::Hid && display.disconnected())
        throw KvCom::CannotWriteToPortException(u"SimPort::writeBuffer -- Error writing data to port");
    if (length == 0)
        return;
    if (precise()) {
        // The write returns when its last byte has left.
        txFreeAt = std::max(nowNs(), txFreeAt) + transferTimeNs(length, baud, opts.bitsPerByte);
        sleepUntil(txFreeAt);
    } else if (opts.pacing) {
        // This clock sleeps whole milliseconds, so the rest is carried to the next write. At 19200
        // baud 8O1 a single byte owes 572916 ns and does not sleep; a second one makes 1145832 ns,
        // sleeps 1 ms and leaves 145832 ns owed.
        writeOwedNs += transferTimeNs(length, baud, opts.bitsPerByte);
        std::uint32_t ms = static_cast<std::uint32_t>(writeOwedNs / kNsPerMs);
        writeOwedNs %= kNsPerMs;
        if (ms)
            clk().sleep(ms);
    }
    // The display gets the bytes only after their line time has passed. Draining at once makes the
    // answers' delays count from here rather than from the next read.
    display.receive(data, length);
    drain();
}

// Takes what is due without waiting, and may return 0.
unsigned SimPort::takeArrived(std::uint8_t* buffer, unsigned length)
{
    std::uint64_t now = nowNs();
    unsigned n = 0;
    while (n < length && !inbound.empty() && inbound.front().at <= now) {
        buffer[n++] = inbound.front().value;
        inbound.pop_front();
    }
    return n;
}

unsigned SimPort::collect(std::uint8_t* buffer, unsigned length, unsigned attempts)
{
    drain();
    unsigned got = 0;
    for (unsigned attempt = 0; attempt < attempts && got < length; ++attempt) {
        const std::uint64_t budgetMs =
            opts.readTimeoutMs + std::uint64_t{opts.readTimeoutPerByteMs} * (length - got);
        std::uint64_t deadline = nowNs() + budgetMs * kNsPerMs;
        for (;;) {
            got += takeArrived(buffer + got, length - got);
            if (got == length)
                break;
            drain();
            if (!inbound.empty() && inbound.front().at <= deadline) {
                sleepUntil(inbound.front().at);
                continue;
            }
            // Nothing more will arrive in time: the read waits out its time-out.
            if (opts.silence && inbound.empty()) {
                const std::uint64_t now = nowNs();
                ++opts.silence->reads;
                opts.silence->waitedNs += deadline > now ? deadline - now : 0;
            }
            sleepUntil(deadline);
            got += takeArrived(buffer + got, length - got);
            break;
        }
    }
    return got;
}

void SimPort::throwRead(const char16_t* tag, const char16_t* tail) const
{
    KvCom::KvString message = tag;
    message += u" Error while reading from port \"";
    message += opts.name;
    message += tail;
    throw KvCom::CannotReadFromPortException(message);
}

unsigned SimPort::readBuffer(std::uint8_t* buffer, unsigned length)
{
    unsigned got = collect(buffer, length, 2);
    if (got == 0 && opts.kind == SimPortKind::Com)
        throwRead(u"SimPort::readBuffer -- ", u"\".");
    return got;
}

// On a HID port a time-out gives 0, the same as a received zero byte.
std::uint8_t SimPort::readByte()
{
    std::uint8_t value = 0;
    unsigned attempts = opts.kind == SimPortKind::Com ? 2 : 1;
    if (collect(&value, 1, attempts) == 1)
        return value;
    if (opts.kind == SimPortKind::Com)
        throwRead(u"SimPort::readByte --", u"\". No Byte arrived.");
    return 0;
}

void SimPort::purge()
{
    display.trace().mark(SimEvent::Purge);
    if (opts.purgeWaitMs)
        clk().sleep(opts.purgeWaitMs);
    // Drained before the time is taken, so that an unpaced answer without delay is already due and
    // goes too.
    drain();
    // What has arrived is discarded; what the display has not sent yet still comes.
    std::uint64_t now = nowNs();
    while (!inbound.empty() && inbound.front().at <= now)
        inbound.pop_front();
}

// Applies to later writes and to answers not yet drained; bytes already queued keep their arrival
// times.
void SimPort::setBaudRate(int baudRate)
{
    display.trace().mark(SimEvent::BaudRate, baudRate);
    baud = baudRate;
}

bool SimPort::supportsBaudRateChange()
{
    return opts.kind == SimPortKind::Hid && opts.hidSerialBridge;
}

KvCom::PortType SimPort::getPortType()
{
    return opts.kind == SimPortKind::Hid ? KvCom::PortType::UsbHid : opts.comPortType;
}

// Drains first, so that answers still held by the display are counted.
std::size_t SimPort::pendingInput()
{
    drain();
    return inbound.size();
}

}  // namespace KvSim
