// Serves a simulated display on a pseudo-terminal, so that a program (a
// Windows program under Wine, through a COM port linked to the slave) talks
// to it like to a display on a serial line. The server holds only the master:
// it keeps no slave descriptor open, so that it sees the hang-up when the
// program closes the port, and then puts the line back to settings no program
// asks for (9600 baud 7N2). A pty cannot hold every line setting (it clears
// the parity enable bit and forces 8 data bits), and a program whose settings
// request changes nothing on the line is refused; after the reset every open
// really changes the line. A program may close and open again faster than the
// hang-up is noticed, so the parity and stop bits are also put back whenever
// the server finds them changed while the port is open, at the latest before
// it answers: a pty's data does not depend on them, and the next request for
// the display's settings then changes the line again.
#ifndef KV_SIM_PORTABLE_PTYSERVER_H
#define KV_SIM_PORTABLE_PTYSERVER_H

#include <atomic>
#include <chrono>
#include <deque>
#include <string>

#include "sim/SimDisplay.h"

namespace KvSim {

class PtyServer {
public:
    // Throws std::system_error when no pty can be created.
    explicit PtyServer(SimDisplay& display);
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    const std::string& slavePath() const { return path; }

    // Waits at most timeoutMs for the program, answers what it sent, notices
    // when it closed the port.
    void step(int timeoutMs);
    // How often a program closed the port so far (readable from any thread).
    unsigned hangUps() const { return closed; }
    // True while a program has the port open (as far as the master can tell).
    bool programAttached() const { return attached; }
    // Sends answers at the line rate of the baud rate the program set (8O1).
    void setPacing(bool on) { pacing = on; }
    // The baud rate the program has set on the line, 0 when it is none of the usual.
    int lineBaudRate() const;

private:
    using Time = std::chrono::steady_clock::time_point;
    struct Outgoing {
        Time due;
        Bytes bytes;
    };

    void idleLine();
    void guardLine();
    void hungUp();
    void flushDue();
    void queue(SimOutput output);

    SimDisplay& display;
    int master = -1;
    std::string path;
    std::atomic<bool> attached{false};
    bool pacing = false;
    Time lineFree{};
    bool hangUpSeen = false;
    std::atomic<unsigned> closed{0};
    std::deque<Outgoing> outgoing;
};

}  // namespace KvSim

#endif
