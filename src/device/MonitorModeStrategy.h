// Monitor mode: the display streams what it shows and the library hands each
// piece to the caller's listener. A monitor run happens on the device's
// monitor thread, which holds the port for the whole run.
#ifndef KV_DEVICE_MONITORMODESTRATEGY_H
#define KV_DEVICE_MONITORMODESTRATEGY_H

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/KvMutex.h"
#include "platform/SerialPort.h"
#include "platform/Text.h"

namespace KvCom {

class MorvaneDevice;

// Supplied by the caller of MorvaneDevice::startMonitorMode and not owned by
// the library. Called on the monitor thread, one call at a time. data is a
// text line ending in a zero byte, or a 512-byte image of the braille cells,
// depending on the display family; changed is 1 when the data changed.
class MonitorModeListener {
public:
    virtual void monitorDataReceived(MorvaneDevice* device, const std::uint8_t* data, int position, int changed) = 0;

    virtual ~MonitorModeListener() = default;
};

// What a listener threw, on its way out of a run. It is no KvException on
// purpose: a listener may throw one of those, and the run must not take it
// for a port that failed (which ends a run quietly, or for a read time-out,
// which does not end it at all).
struct MonitorListenerFailure {
    std::exception_ptr error;
};

// Hands one piece to the listener, if there is one; whatever the listener
// throws comes out as MonitorListenerFailure.
void tellListener(MonitorModeListener* listener, MorvaneDevice* device, const std::uint8_t* data, int position,
                  int changed);

// Start and stop of the monitor runs of one strategy. The stopping thread
// and the run meet here under one lock, so that a run ending while a stop is
// on its way always wakes the stopper, and a stop that comes after the
// device gave the monitor thread the port but before the run began is kept
// for that run instead of being lost.
class MonitorRunControl {
public:
    enum class Start { Started, StoppedEarly, AlreadyRunning };

    MonitorRunControl() = default;
    MonitorRunControl(const MonitorRunControl&) = delete;
    MonitorRunControl& operator=(const MonitorRunControl&) = delete;
    // Waits for a run thread that is still inside end().
    ~MonitorRunControl();

    // Device side, under the device's port lock: a monitor thread holds the
    // port and is about to start a run, or gives up without one.
    void announce();
    void withdraw();

    // Run side.
    Start begin();
    // The loop starts unless a stop has come meanwhile.
    void enterLoop();
    bool looping() const { return loop.load(); }
    // However the run ends; wakes every stopping thread. failure is what
    // ended the run when it was not the port (above all a listener that
    // threw); it is kept, set before the stoppers wake, until taken.
    void end(std::exception_ptr failure = nullptr);
    bool running() const { return runningFlag.load(); }
    bool failed() const;
    std::exception_ptr takeFailure();

    // Ends the run in progress and waits for it; returns at once without
    // one. Called on the run's own thread (from the listener) it only asks.
    void stop();

private:
    mutable KvStdMutex lock;
    std::atomic<bool> runningFlag{false};
    std::atomic<bool> loop{false};
    bool stopRequested = false;
    bool announced = false;
    bool stopEarly = false;
    std::thread::id runThread;
    std::exception_ptr failure;
    KvWinEvent runEnded;
};

// The virtual slots are part of the interface: keep their order.
class MonitorModeStrategy {
public:
    // One whole monitor run on the calling thread; returns when it ends.
    virtual void startMonitorMode(SerialPort& port, MonitorModeListener* listener, MorvaneDevice* device) = 0;
    // Asks the run in progress to end and waits until it has ended.
    virtual void stopMonitorMode() = 0;
    virtual bool isMonitorModeRunning() const = 0;
    virtual bool isServiceSupported(int service) const = 0;
    // A new strategy of the same class in its initial state.
    virtual MonitorModeStrategy* clone() const = 0;

protected:
    [[noreturn]] virtual void notSupported(KvStringView tag) const;

public:
    // A run in progress is stopped first.
    virtual ~MonitorModeStrategy();

    // For the device, under its port lock, when a monitor thread has got
    // the port (announceRun) and when that thread is done with the
    // strategy (withdrawRun).
    void announceRun();
    void withdrawRun();
    // What ended the last run other than the port or a stop (a listener
    // that threw); taking it clears it.
    bool runFailed() const;
    std::exception_ptr takeRunFailure();

protected:
    MonitorModeStrategy() = default;
    // A copy never shares the original's run control.
    MonitorModeStrategy(const MonitorModeStrategy&) {}
    MonitorModeStrategy& operator=(const MonitorModeStrategy&) { return *this; }

    // Set by the strategies that have monitor runs.
    MonitorRunControl* runControl = nullptr;
};

// For displays without monitor mode.
class NoMonitorModeStrategy : public MonitorModeStrategy {
public:
    NoMonitorModeStrategy() = default;

    void startMonitorMode(SerialPort& port, MonitorModeListener* listener, MorvaneDevice* device) override;
    void stopMonitorMode() override;
    bool isMonitorModeRunning() const override { return false; }
    bool isServiceSupported(int) const override { return false; }
    MonitorModeStrategy* clone() const override { return new NoMonitorModeStrategy(); }
};

}  // namespace KvCom

#endif
