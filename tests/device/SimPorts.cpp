/*
 * Hands out simulator ports on one simulated display and keeps a record of the opens. Both open
 * calls turn their argument into a name and meet in make(), which logs the name, counts the
 * attempt, and then either throws or returns a CountedPort. The port forwards reads to the
 * simulator, runs a pending hook before its first read, and keeps the factory's live count, so the
 * factory must outlive its ports.
 */
#include "SimPorts.h"

#include "platform/KvException.h"
#include "support/ForwardingPort.h"

namespace KvTest {

const char16_t* const kHidPath = u"\\\\?\\hid#vid_1fe4&pid_0074#7&2b8f0a1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

class CountedPort : public ForwardingPort {
public:
    CountedPort(SimPortFactory& f, KvSim::SimPortKind kind, std::function<void()> hook)
        : ForwardingPort(std::make_unique<KvSim::SimPort>(f.display, KvSim::SimPortOptions{kind})),
          factory(f),
          firstRead(std::move(hook))
    {
        ++factory.live;
    }
    ~CountedPort() override { --factory.live; }

    unsigned readBuffer(std::uint8_t* buffer, unsigned length) override
    {
        runHook();
        return ForwardingPort::readBuffer(buffer, length);
    }
    std::uint8_t readByte() override
    {
        runHook();
        return ForwardingPort::readByte();
    }

private:
    void runHook()
    {
        if (firstRead) {
            auto hook = std::move(firstRead);
            // Cleared before the call, so a hook that itself reads from this port doesn't start
            // again. A moved-from std::function isn't guaranteed to be empty, hence the explicit
            // reset.
            firstRead = nullptr;
            hook();
        }
    }
    SimPortFactory& factory;
    std::function<void()> firstRead;
};

std::unique_ptr<KvCom::SerialPort> SimPortFactory::make(KvSim::SimPortKind kind, std::string name)
{
    {
        // Name and count are recorded before the failure check, so failed attempts show up in
        // opened() and openCount() too.
        std::lock_guard<std::mutex> g(lock);
        names.push_back(std::move(name));
    }
    ++opens;
    if (failOpens)
        throw KvCom::UnableToOpenPortException(u"SimPortFactory -- port cannot be opened");
    // Comes after the failure check: a failed open leaves the hook in place for the next port that
    // does open.
    std::function<void()> hook = std::move(onFirstRead);
    onFirstRead = nullptr;
    return std::make_unique<CountedPort>(*this, kind, std::move(hook));
}

std::unique_ptr<KvCom::SerialPort> SimPortFactory::openComPort(int portNumber)
{
    return make(KvSim::SimPortKind::Com, "COM" + std::to_string(portNumber));
}

std::unique_ptr<KvCom::SerialPort> SimPortFactory::openHidPort(const char16_t* devicePath)
{
    return make(KvSim::SimPortKind::Hid, "HID " + KvCom::toUtf8(devicePath ? devicePath : u""));
}

std::vector<std::string> SimPortFactory::opened() const
{
    std::lock_guard<std::mutex> g(lock);
    return names;
}

}  // namespace KvTest
