/*
 * Records the traffic of a port as timed text lines by putting a wrapper around it. TraceScope
 * opens the trace, replaces the port factory in force and publishes the trace through a shared
 * pointer; ports from its factory, or passed to traced(), come back in a wrapper that notes reads,
 * writes, purges and baud changes and hands them to the real port. Event lines go through note(),
 * which stamps and flushes them. The wrappers hold a plain reference to the trace, so they have to
 * be gone before the scope ends.
 */
#include "WireTrace.h"

#include <atomic>
#include <ctime>

#include "ToolCommand.h"
#include "ToolFiles.h"
#include "config/ProductSettings.h"
#include "platform/KvException.h"

namespace KvTool {

namespace {

std::atomic<WireTrace*> current{nullptr};

// A port that writes what passes through it into the trace.
class TracedPort final : public KvCom::SerialPort {
public:
    TracedPort(std::unique_ptr<KvCom::SerialPort> wrapped, WireTrace& into) : port(std::move(wrapped)), trace(into)
    {
        // What a replay of the trace needs to serve the same kind of line.
        if (port->getPortType() == KvCom::PortType::UsbHid)
            trace.note("open hid");
        else
            trace.note("open serial " + std::to_string(port->getBaudRate()));
    }
    ~TracedPort() override
    {
        port.reset();
        trace.note("close");
    }

    void writeBuffer(const std::uint8_t* data, unsigned length) override
    {
        // Noted before sending, so the bytes stand in the trace even when the write throws, and
        // ahead of the answer.
        trace.bytes('>', data, length);
        port->writeBuffer(data, length);
    }
    void writeByte(std::uint8_t value) override
    {
        trace.bytes('>', &value, 1);
        port->writeByte(value);
    }
    unsigned readBuffer(std::uint8_t* buffer, unsigned length) override
    {
        unsigned got = 0;
        try {
            got = port->readBuffer(buffer, length);
        } catch (const KvCom::KvException&) {
            trace.note("timeout (nothing within the read time-out)");
            throw;
        }
        if (got)
            trace.bytes('<', buffer, got);
        // A short read leaves two lines: 3 bytes of 5 give the bytes, then "timeout (3 of 5
        // bytes)"; a read that returns 0 gives the second only.
        if (got < length)
            trace.note("timeout (" + std::to_string(got) + " of " + std::to_string(length) + " bytes)");
        return got;
    }
    std::uint8_t readByte() override
    {
        std::uint8_t value = 0;
        try {
            value = port->readByte();
        } catch (const KvCom::KvException&) {
            trace.note("timeout (nothing within the read time-out)");
            throw;
        }
        // A HID port gives 0 for nothing.
        trace.bytes('<', &value, 1);
        return value;
    }
    void purge() override
    {
        trace.note("purge");
        port->purge();
    }
    void setBaudRate(int baudRate) override
    {
        trace.note("baud " + std::to_string(baudRate));
        port->setBaudRate(baudRate);
    }
    int getBaudRate() override { return port->getBaudRate(); }
    bool supportsBaudRateChange() override { return port->supportsBaudRateChange(); }
    KvCom::PortType getPortType() override { return port->getPortType(); }

private:
    std::unique_ptr<KvCom::SerialPort> port;
    WireTrace& trace;
};

}  // namespace

WireTrace::WireTrace(const std::string& path) : file(openLocalForWriting(path)), start(std::chrono::steady_clock::now())
{
    if (!file)
        throw ToolFailure{kUsageError, "cannot write the trace " + path + ": " + localWriteProblem(path)};
    std::time_t now = std::time(nullptr);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
    std::fprintf(file,
                 "# morvane-tool " KV_VERSION_TEXT " wire trace, started %s\n"
                 "# trace format %d\n"
                 "# seconds since then; \"> \" bytes to the display, \"< \" bytes from it, in hexadecimal\n",
                 when, kWireTraceFormat);
    std::fflush(file);
}

WireTrace::~WireTrace()
{
    if (file)
        std::fclose(file);
}

void WireTrace::note(const std::string& text)
{
    // The lock covers the clock as well as the write, so lines stay whole and their times never
    // run backwards.
    std::lock_guard<std::mutex> hold(lock);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(file, "%.6f %s\n", seconds, text.c_str());
    std::fflush(file);
}

void WireTrace::bytes(char direction, const std::uint8_t* data, std::size_t size)
{
    // Built whole before note(), so one call makes one line with one time: '>' with the bytes FF
    // and 0A gives "> FF 0A".
    std::string text(1, direction);
    char hex[4];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(hex, sizeof hex, " %02X", data[i]);
        text += hex;
    }
    note(text);
}

std::unique_ptr<KvCom::SerialPort> traced(std::unique_ptr<KvCom::SerialPort> port)
{
    WireTrace* trace = current.load();
    // A port that is wrapped already goes back as it is; a second wrapper would write each event
    // twice.
    if (!trace || !port || dynamic_cast<TracedPort*>(port.get()))
        return port;
    return std::make_unique<TracedPort>(std::move(port), *trace);
}

std::unique_ptr<KvCom::SerialPort> TraceScope::Factory::openComPort(int portNumber)
{
    return traced(inner.openComPort(portNumber));
}

std::unique_ptr<KvCom::SerialPort> TraceScope::Factory::openHidPort(const char16_t* devicePath)
{
    return traced(inner.openHidPort(devicePath));
}

// The order of the members matters: factory takes the one in force before installed puts factory
// in its place, or inner would lead back to itself.
TraceScope::TraceScope(const std::string& path) : trace(path), factory(KvCom::portFactory()), installed(factory)
{
    current.store(&trace);
}

TraceScope::~TraceScope()
{
    // Cleared before the members go, so no new port is wrapped around a dying trace.
    current.store(nullptr);
}

}  // namespace KvTool
