// A simulated Morvane display as seen from its end of the line: its identity
// (type code, protocol version), the protocol handlers it speaks, the state
// they share, the trace of the line and the faults it is told to commit.
// Transports (the in-process SimPort, the pty server) feed it the computer's
// bytes and carry its answers back.
#ifndef KV_SIM_SIMDISPLAY_H
#define KV_SIM_SIMDISPLAY_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/SimFault.h"
#include "sim/SimHandler.h"
#include "sim/SimState.h"
#include "sim/SimTrace.h"

namespace KvSim {

// An answer the display has put on its side of the line.
struct SimOutput {
    Bytes bytes;
    std::uint32_t delayMs = 0;  // the display takes this long before it starts sending
};

class SimDisplay {
public:
    // Speaks the identification and the protocol version handshakes; the
    // families' handlers are added by installFamilies (SimCatalogue.h).
    SimDisplay(std::uint8_t deviceType, int protocolVersion);
    ~SimDisplay();
    SimDisplay(const SimDisplay&) = delete;
    SimDisplay& operator=(const SimDisplay&) = delete;

    std::uint8_t deviceType() const;
    void setDeviceType(std::uint8_t type);
    // 16 bits on the wire, high byte first.
    int protocolVersion() const;
    void setProtocolVersion(int version);
    // Older firmware does not know the version command and stays silent.
    bool answersVersion() const;
    void setAnswersVersion(bool answers);

    // Handlers are asked in the order they were added.
    SimHandler& addHandler(std::unique_ptr<SimHandler> handler);
    SimHandler* findHandler(const std::string& name) const;
    template <class T>
    T* handler() const
    {
        std::lock_guard<std::recursive_mutex> g(lock);
        for (const auto& h : handlers)
            if (T* t = dynamic_cast<T*>(h.get()))
                return t;
        return nullptr;
    }

    SimState& state() { return sharedState; }
    const SimState& state() const { return sharedState; }
    // Every setting the handlers declare, and setting one from its text form.
    // Throws std::invalid_argument for an unknown key or a malformed value.
    std::vector<SimOption> options() const;
    void setOption(const std::string& key, const std::string& value);

    void addFault(SimFault fault);
    void clearFaults();
    // True once a disconnect fault has cut the line.
    bool disconnected() const;

    SimTrace& trace() { return lineTrace; }
    // Bytes from the computer that no handler recognised, in order.
    Bytes unhandledInput() const;

    // Transport side: bytes from the computer. Runs the handlers at once.
    void receive(const std::uint8_t* data, std::size_t size);
    // Answers queued since the last call, after faults.
    std::vector<SimOutput> takeOutput();
    // The computer closed its port: half-received commands are dropped.
    void endSession();

    // Handler side: queue an answer. Faults are applied and the trace written here.
    void answer(Bytes bytes, std::uint32_t delayMs = 0);

    // Answers queued so far, of every handler: the number the next one gets
    // in a fault rule for all handlers.
    long answerCount() const;
    // Sees each answer as the handler gave it, before faults (the answers of
    // an exchange, to aim faults at each of them). Called with the display locked.
    void setAnswerObserver(std::function<void(const std::string& handler, const Bytes& answer)> observer);

private:
    void dispatch();
    bool spendLineBudget(std::size_t& size);

    mutable std::recursive_mutex lock;
    std::uint8_t type;
    int version;
    bool versionAnswered = true;
    std::vector<std::unique_ptr<SimHandler>> handlers;
    SimState sharedState;
    SimTrace lineTrace;
    std::vector<SimFault> faults;
    bool lineBudgetSet = false;
    std::size_t lineBudget = 0;
    bool cut = false;
    Bytes pending;
    Bytes unhandled;
    std::vector<SimOutput> outbox;
    const SimHandler* answering = nullptr;
    std::map<std::string, long> answersGiven;
    std::function<void(const std::string&, const Bytes&)> answerObserver;
};

}  // namespace KvSim

#endif
