/*
 * Hands monitor data to the caller's listener and settles how a monitor run and the threads that
 * stop it meet. A run passes through announce, begin, enterLoop and end in that order, and a stop
 * leaves a different flag behind depending on the stage it finds. These flags change under one
 * lock, while the run's loop reads its atomic flag without it. The strategy for displays without
 * monitor mode refuses both start and stop.
 */
#include "device/MonitorModeStrategy.h"

#include "protocol/NotSupported.h"

namespace KvCom {

void MonitorModeStrategy::notSupported(KvStringView tag) const
{
    throwNotSupported(tag);
}

MonitorModeStrategy::~MonitorModeStrategy() = default;

void MonitorModeStrategy::announceRun()
{
    if (runControl)
        runControl->announce();
}

void MonitorModeStrategy::withdrawRun()
{
    if (runControl)
        runControl->withdraw();
}

bool MonitorModeStrategy::runFailed() const
{
    return runControl && runControl->failed();
}

std::exception_ptr MonitorModeStrategy::takeRunFailure()
{
    return runControl ? runControl->takeFailure() : nullptr;
}

void tellListener(MonitorModeListener* listener, MorvaneDevice* device, const std::uint8_t* data, int position,
                  int changed)
{
    if (!listener)
        return;
    try {
        listener->monitorDataReceived(device, data, position, changed);
    } catch (...) {
        throw MonitorListenerFailure{std::current_exception()};
    }
}

MonitorRunControl::~MonitorRunControl()
{
    std::lock_guard<std::mutex> g(lock);
}

void MonitorRunControl::announce()
{
    std::lock_guard<std::mutex> g(lock);
    announced = true;
    stopEarly = false;
}

void MonitorRunControl::withdraw()
{
    std::lock_guard<std::mutex> g(lock);
    announced = false;
    stopEarly = false;
}

MonitorRunControl::Start MonitorRunControl::begin()
{
    std::lock_guard<std::mutex> g(lock);
    if (runningFlag.load())
        return Start::AlreadyRunning;
    // The early stop is used up here, so it cancels this one run and cannot reach the next.
    bool stopped = stopEarly;
    announced = false;
    stopEarly = false;
    if (stopped)
        return Start::StoppedEarly;
    stopRequested = false;
    runThread = std::this_thread::get_id();
    runningFlag.store(true);
    return Start::Started;
}

void MonitorRunControl::enterLoop()
{
    std::lock_guard<std::mutex> g(lock);
    // A stop during the switch-on came while loop was still false; stopRequested carries it to
    // this point and the loop never starts.
    loop.store(!stopRequested);
}

void MonitorRunControl::end(std::exception_ptr error)
{
    std::lock_guard<std::mutex> g(lock);
    failure = std::move(error);
    loop.store(false);
    runningFlag.store(false);
    stopRequested = false;
    runThread = std::thread::id();
    runEnded.set();
}

bool MonitorRunControl::failed() const
{
    std::lock_guard<std::mutex> g(lock);
    return failure != nullptr;
}

std::exception_ptr MonitorRunControl::takeFailure()
{
    std::lock_guard<std::mutex> g(lock);
    std::exception_ptr taken = std::move(failure);
    failure = nullptr;
    return taken;
}

void MonitorRunControl::stop()
{
    {
        std::lock_guard<std::mutex> g(lock);
        if (!runningFlag.load()) {
            // With no run announced the stop is dropped, or it would cancel a run started later.
            if (announced)
                stopEarly = true;
            return;
        }
        stopRequested = true;
        loop.store(false);
        // A listener that stops monitor mode would otherwise wait for itself.
        if (runThread == std::this_thread::get_id())
            return;
        // Reset under the lock that end() takes before it sets the event, so the signal cannot be
        // lost between this line and the wait.
        runEnded.reset();
    }
    runEnded.wait();
}

void NoMonitorModeStrategy::startMonitorMode(SerialPort&, MonitorModeListener*, MorvaneDevice*)
{
    notSupported(u"NoMonitorModeStrategy::startMonitorMode -- ");
}

void NoMonitorModeStrategy::stopMonitorMode()
{
    notSupported(u"NoMonitorModeStrategy::stopMonitorMode -- ");
}

}  // namespace KvCom
