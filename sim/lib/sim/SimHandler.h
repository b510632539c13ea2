// One protocol of the simulated display. The display offers every handler, in
// the order they were added, the bytes from the computer that no handler has
// consumed yet; the first handler that recognises a command consumes it and
// queues its answer through SimDisplay::answer.
#ifndef KV_SIM_SIMHANDLER_H
#define KV_SIM_SIMHANDLER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/SimState.h"

namespace KvSim {

class SimDisplay;

struct SimMatch {
    enum Kind {
        NoMatch,     // not this handler's command; the next handler is asked
        Incomplete,  // the start of this handler's command; wait for more bytes
        Consumed,    // `length` leading bytes were this handler's command
    };
    Kind kind = NoMatch;
    std::size_t length = 0;

    static SimMatch none() { return {NoMatch, 0}; }
    static SimMatch incomplete() { return {Incomplete, 0}; }
    static SimMatch consumed(std::size_t length) { return {Consumed, length}; }
};

class SimHandler {
public:
    virtual ~SimHandler() = default;
    // Names answers for fault rules and the trace log; stable and lower case.
    virtual const char* name() const = 0;
    // `data` holds at least one byte. Called with the display locked.
    virtual SimMatch handle(SimDisplay& display, const std::uint8_t* data, std::size_t size) = 0;
    // True while the handler is inside an exchange of its own: it is asked
    // before the others, so that the data of its frames (a count byte of
    // 0x0C or 0xFF, say) is not taken for another handler's command.
    virtual bool midExchange() const { return false; }
    // The port the computer used was closed: forget half-finished exchanges.
    virtual void sessionEnded(SimDisplay& display) {}
    // Settings this handler reads from the display's state.
    virtual std::vector<SimOption> options() const { return {}; }

protected:
    SimHandler() = default;
    SimHandler(const SimHandler&) = delete;
    SimHandler& operator=(const SimHandler&) = delete;
};

}  // namespace KvSim

#endif
