// --trace FILE: every byte between the computer and the display, with the
// time since the start, in a form to send to the maker's support.
//
// The header names the tool's version, the start (UTC) and the format's
// version; the events follow, one a line. The trace holds no command line
// and no names of local files: only what crossed the line.
//
//   0.000000 open serial 19200
//   0.050112 purge
//   0.050140 > FF
//   0.061020 < FE 74
//   1.061300 timeout (nothing more within the read time-out)
#ifndef KV_TOOL_WIRETRACE_H
#define KV_TOOL_WIRETRACE_H

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "platform/PortFactory.h"

namespace KvTool {

// Raised whenever a kind of event is added or a line changes its meaning.
constexpr int kWireTraceFormat = 1;

class WireTrace {
public:
    // Throws ToolFailure when the file cannot be written.
    explicit WireTrace(const std::string& path);
    ~WireTrace();
    WireTrace(const WireTrace&) = delete;
    WireTrace& operator=(const WireTrace&) = delete;

    void note(const std::string& text);
    void bytes(char direction, const std::uint8_t* data, std::size_t size);

private:
    std::FILE* file;
    std::chrono::steady_clock::time_point start;
    std::mutex lock;
};

// The port, traced into the trace of this run when there is one.
std::unique_ptr<KvCom::SerialPort> traced(std::unique_ptr<KvCom::SerialPort> port);

// While it lives, the ports the device opens through the factory in force
// are traced, and traced() of the tool's own port code writes into it too.
class TraceScope {
public:
    explicit TraceScope(const std::string& path);
    ~TraceScope();

private:
    class Factory final : public KvCom::PortFactory {
    public:
        explicit Factory(KvCom::PortFactory& wrapped) : inner(wrapped) {}
        std::unique_ptr<KvCom::SerialPort> openComPort(int portNumber) override;
        std::unique_ptr<KvCom::SerialPort> openHidPort(const char16_t* devicePath) override;

    private:
        KvCom::PortFactory& inner;
    };
    WireTrace trace;
    Factory factory;
    KvCom::ScopedPortFactory installed;
};

}  // namespace KvTool

#endif
