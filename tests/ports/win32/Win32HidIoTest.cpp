// The overlapped report I/O of the Windows HID backend, run for real under
// Wine. No HID display exists there, so a message pipe stands in for the
// device: it takes the same overlapped opens, reads and writes, and fails
// the HID class driver's own requests as a device without HID data would.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/HidIo.h"
#include "platform/HidPort.h"
#include "platform/KvException.h"
#include "support/FakeClock.h"

using namespace KvCom;

namespace {

using Bytes = std::vector<std::uint8_t>;

class PipeDevice {
public:
    explicit PipeDevice(const wchar_t* suffix)
    {
        wchar_t name[200];
        wsprintfW(name, L"\\\\.\\pipe\\%ls-%lu", suffix, GetCurrentProcessId());
        path.assign(reinterpret_cast<const char16_t*>(name));
        server = CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                                  4096, 4096, 0, nullptr);
    }
    ~PipeDevice()
    {
        if (server != INVALID_HANDLE_VALUE)
            CloseHandle(server);
    }
    bool serverReady() const { return server != INVALID_HANDLE_VALUE; }

    std::unique_ptr<HidDevice> open()
    {
        HidOpenError error = HidOpenError::None;
        auto device = platformHidBus().open(path.c_str(), error);
        EXPECT_EQ(error, HidOpenError::None);
        if (device) {
            BOOL connected = ConnectNamedPipe(server, nullptr);
            EXPECT_TRUE(connected || GetLastError() == ERROR_PIPE_CONNECTED);
        }
        return device;
    }

    Bytes receive()
    {
        std::uint8_t buffer[512];
        DWORD got = 0;
        if (!ReadFile(server, buffer, sizeof buffer, &got, nullptr))
            return {};
        return Bytes(buffer, buffer + got);
    }

    void send(const Bytes& report)
    {
        DWORD written = 0;
        WriteFile(server, report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
    }

    // True when a client had the pipe open and has closed it.
    bool clientClosed()
    {
        DWORD available = 0;
        return !PeekNamedPipe(server, nullptr, 0, nullptr, &available, nullptr) && GetLastError() == ERROR_BROKEN_PIPE;
    }

    KvString path;

private:
    HANDLE server = INVALID_HANDLE_VALUE;
};

// Runs reader steps as the reader thread does until one brings a report or
// the port stops.
HidReadOutcome readUntilSomething(HidDevice& device, std::uint8_t* buffer, unsigned length, unsigned& count,
                                  int steps = 200)
{
    for (int i = 0; i < steps; ++i) {
        HidReadOutcome outcome = device.readReport(buffer, length, 50, count);
        if (outcome != HidReadOutcome::Nothing)
            return outcome;
    }
    return HidReadOutcome::Nothing;
}

TEST(Win32HidIo, ReportsTravelBothWays)
{
    PipeDevice pipe(L"kvhid-io");
    ASSERT_TRUE(pipe.serverReady());
    auto device = pipe.open();
    ASSERT_TRUE(device);

    Bytes report(65, 0);
    report[0] = 0x02, report[1] = 3, report[2] = 0xA1, report[3] = 0xA2, report[4] = 0xA3;
    unsigned written = 0;
    EXPECT_EQ(device->writeReport(report.data(), 65, 1000, written), HidWriteOutcome::Completed);
    EXPECT_EQ(written, 65u);
    EXPECT_EQ(pipe.receive(), report);

    // A read that waits through time-outs and cancellations still gets the
    // report that comes later, whole.
    std::uint8_t input[66] = {};
    unsigned count = 0;
    EXPECT_EQ(device->readReport(input, 65, 50, count), HidReadOutcome::Nothing);
    EXPECT_EQ(device->readReport(input, 65, 50, count), HidReadOutcome::Nothing);
    Bytes incoming(65, 0x5A);
    incoming[0] = 0x01, incoming[1] = 63;
    pipe.send(incoming);
    ASSERT_EQ(readUntilSomething(*device, input, 65, count), HidReadOutcome::Report);
    EXPECT_EQ(count, 65u);
    EXPECT_EQ(Bytes(input, input + 65), incoming);

    EXPECT_FALSE(pipe.clientClosed());
    device.reset();
    EXPECT_TRUE(pipe.clientClosed());
}

TEST(Win32HidIo, StopEndsAPendingRead)
{
    PipeDevice pipe(L"kvhid-stop");
    ASSERT_TRUE(pipe.serverReady());
    auto device = pipe.open();
    ASSERT_TRUE(device);

    std::uint8_t input[66];
    unsigned count = 0;
    // Started here, waited for on another thread: the stop must end it all the same.
    ASSERT_EQ(device->readReport(input, 65, 50, count), HidReadOutcome::Nothing);
    HidReadOutcome outcome = HidReadOutcome::Nothing;
    std::thread reader([&] {
        // Far longer than the test waits: only the stop can end this step.
        outcome = device->readReport(input, 65, 60000, count);
    });
    Sleep(100);
    device->stop();
    reader.join();
    EXPECT_EQ(outcome, HidReadOutcome::Stopped);
}

// The real backend with the HID class driver's own requests answered as a
// native HID display with 65-byte reports would answer them.
class PipeAsDisplayBus : public HidBus {
public:
    std::unique_ptr<HidDevice> open(const char16_t* path, HidOpenError& error) override
    {
        auto device = platformHidBus().open(path, error);
        return device ? std::make_unique<Display>(std::move(device)) : nullptr;
    }
    std::vector<KvString> interfacePaths() override { return {}; }

private:
    struct Display : HidDevice {
        explicit Display(std::unique_ptr<HidDevice> d) : real(std::move(d)) {}
        bool getCapabilities(HidCapabilities& caps) override
        {
            caps.inputReportLength = caps.outputReportLength = 65;
            return true;
        }
        void setInputBufferCount(unsigned) override {}
        HidWriteOutcome writeReport(const std::uint8_t* r, unsigned n, std::uint32_t t, unsigned& w) override
        {
            return real->writeReport(r, n, t, w);
        }
        HidReadOutcome readReport(std::uint8_t* b, unsigned n, std::uint32_t t, unsigned& c) override
        {
            return real->readReport(b, n, t, c);
        }
        bool setOutputReport(const std::uint8_t*, unsigned) override { return true; }
        void flushInput() override {}
        void cancelIo() override { real->cancelIo(); }
        void stop() override { real->stop(); }
        std::unique_ptr<HidDevice> real;
    };
};

TEST(Win32HidIo, PortReadsAndWritesThroughTheRealBackend)
{
    PipeDevice pipe(L"hid#vid_1fe4&pid_0054#kvhid-port");
    ASSERT_TRUE(pipe.serverReady());
    PipeAsDisplayBus bus;
    {
        HidPort port(bus, pipe.path.c_str());
        Bytes incoming(65, 0);
        incoming[0] = 0x01, incoming[1] = 3, incoming[2] = 0x10, incoming[3] = 0x20, incoming[4] = 0x30;
        pipe.send(incoming);
        std::uint8_t buffer[3] = {};
        EXPECT_EQ(port.readBuffer(buffer, 3), 3u);
        EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{0x10, 0x20, 0x30}));

        Bytes data(70);
        for (unsigned i = 0; i < 70; ++i)
            data[i] = static_cast<std::uint8_t>(i);
        port.writeBuffer(data.data(), 70);
        Bytes first = pipe.receive(), second = pipe.receive();
        ASSERT_EQ(first.size(), 65u);
        ASSERT_EQ(second.size(), 65u);
        EXPECT_EQ(first[1], 63);
        EXPECT_EQ(second[1], 7);
        EXPECT_EQ(second[8], 69);
    }
    // Destruction ended the reader thread's pending read and closed the device.
    EXPECT_TRUE(pipe.clientClosed());
}

TEST(Win32HidIo, DeviceWithoutHidDataDoesNotOpenAsAPort)
{
    KvTest::FakeClockScope time;
    PipeDevice pipe(L"hid#vid_1fe4&pid_0054#kvhid-caps");
    ASSERT_TRUE(pipe.serverReady());
    std::uint16_t productId = 0;
    ASSERT_TRUE(parseHidDevicePath(pipe.path.c_str(), productId));
    try {
        HidPort port(pipe.path.c_str());
        ADD_FAILURE() << "opened";
    } catch (const UnableToOpenPortException& e) {
        EXPECT_EQ(KvString(e.getMessage()), u"HidPort::initializePort --  Port \"USB-HID\" can't be opened.");
    }
    EXPECT_TRUE(pipe.clientClosed());
}

}  // namespace
