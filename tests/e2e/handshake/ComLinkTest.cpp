// A COM port of the Wine prefix linked to a pty served by the display
// simulator: what the library's COM port relies on, spoken with the plain
// serial communication functions and the library's line settings.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Returns 0 both for a missing variable and for text without a leading number, so one check for a
// positive value covers both.
int numberFromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : 0;
}

// The device prefix is needed from COM10 on, since CreateFile finds only COM1 to COM9 by their
// bare names.
std::wstring devicePath(int n)
{
    return L"\\\\.\\COM" + std::to_wstring(n);
}

// Owns one port handle from construction to destruction, and cannot be copied because two owners
// would close the same handle. Opening does not throw: check isOpen() first, then call configure()
// before any write or read.
class ComLine {
public:
    explicit ComLine(int n)
    {
        // The share mode 0 gives exclusive access, so the port can't be opened again until this
        // object is destroyed.
        handle = CreateFileW(devicePath(n).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
            FILE_ATTRIBUTE_NORMAL, nullptr);
        // The error code is saved at once, before another system call can replace it.
        openError = handle == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    }
    ~ComLine()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    ComLine(const ComLine&) = delete;
    ComLine& operator=(const ComLine&) = delete;

    bool isOpen() const { return handle != INVALID_HANDLE_VALUE; }
    DWORD error() const { return openError; }

    // 19200 baud, 8 data bits, odd parity, one stop bit, no flow control,
    // and the read budget of 1000 ms plus 100 ms a byte.
    ::testing::AssertionResult configure()
    {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        // The current state is read first so that the fields not set below keep valid values from
        // the driver.
        if (!GetCommState(handle, &dcb))
            return ::testing::AssertionFailure() << "GetCommState: error " << GetLastError();
        dcb.BaudRate = 19200;
        dcb.fBinary = TRUE;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fTXContinueOnXoff = TRUE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fNull = FALSE;
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        dcb.fAbortOnError = FALSE;
        dcb.XonLim = 0;
        dcb.XoffLim = 0;
        dcb.ByteSize = 8;
        dcb.Parity = ODDPARITY;
        dcb.StopBits = ONESTOPBIT;
        if (!SetCommState(handle, &dcb))
            return ::testing::AssertionFailure() << "SetCommState 19200 8O1: error " << GetLastError();
        COMMTIMEOUTS t{};
        // No gap between two bytes ends a read; only the total time does. For 2 bytes that is 1000
        // + 2 * 100 = 1200 ms, for 5 bytes 1500 ms.
        t.ReadIntervalTimeout = MAXDWORD;
        t.ReadTotalTimeoutMultiplier = 100;
        t.ReadTotalTimeoutConstant = 1000;
        t.WriteTotalTimeoutMultiplier = 10;
        t.WriteTotalTimeoutConstant = 10;
        if (!SetCommTimeouts(handle, &t))
            return ::testing::AssertionFailure() << "SetCommTimeouts: error " << GetLastError();
        // Whatever arrives during this pause is dropped by the purge below and can't be taken for
        // the answer to the first command.
        Sleep(50);
        if (!PurgeComm(handle, PURGE_TXCLEAR | PURGE_RXCLEAR))
            return ::testing::AssertionFailure() << "PurgeComm: error " << GetLastError();
        return ::testing::AssertionSuccess();
    }

    // A write that times out can still report success with fewer bytes, hence the comparison of
    // the count.
    bool write(const Bytes& bytes)
    {
        DWORD written = 0;
        return WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
               written == bytes.size();
    }

    // Up to n bytes; stops at the first read that brings nothing.
    Bytes read(std::size_t n)
    {
        // A timed-out ReadFile succeeds with a count of 0, so both conditions end the loop. After
        // a partial read the rest gets a new time budget: if 3 of 5 bytes come, the next call asks
        // for 2 and waits up to 1200 ms more. The caller gets what arrived and must compare the
        // length itself.
        Bytes got;
        while (got.size() < n) {
            std::uint8_t buffer[64];
            DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - got.size(), sizeof buffer));
            DWORD count = 0;
            if (!ReadFile(handle, buffer, want, &count, nullptr) || count == 0)
                break;
            got.insert(got.end(), buffer, buffer + count);
        }
        return got;
    }

private:
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD openError = 0;
};

int simulatedPort()
{
    int n = numberFromEnvironment("KV_SIM_COM");
    EXPECT_GT(n, 0) << "KV_SIM_COM names no port; run under morvane-sim";
    return n;
}

// The second command is sent only after the first answer has been read in full, as leftover bytes
// would shift the next comparison. Nothing is read after the closing confirmation; the test checks
// only that it could be written.
TEST(ComOverPty, IdentificationAndVersionHandshakes)
{
    int n = simulatedPort();
    ASSERT_GT(n, 0);
    ComLine line(n);
    ASSERT_TRUE(line.isOpen()) << "CreateFile COM" << n << ": error " << line.error();
    ASSERT_TRUE(line.configure());
    ASSERT_TRUE(line.write({0xFF}));
    EXPECT_EQ(line.read(2), (Bytes{0xFE, 0x74}));
    ASSERT_TRUE(line.write({0x0C}));
    EXPECT_EQ(line.read(5), (Bytes{0x06, 0x0C, 0x00, 0x02, 0x16}));
    EXPECT_TRUE(line.write({0x06, 0x16}));
}

// The line object lives inside the loop, so its destructor closes the port before the next round
// opens it with exclusive access.
TEST(ComOverPty, EveryReopenTakesTheLineSettingsAgain)
{
    int n = simulatedPort();
    ASSERT_GT(n, 0);
    // The device object opens the port once to identify the display and once
    // for each operation after that.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("open number " + std::to_string(round + 1));
        ComLine line(n);
        ASSERT_TRUE(line.isOpen()) << "CreateFile COM" << n << ": error " << line.error();
        ASSERT_TRUE(line.configure());
        ASSERT_TRUE(line.write({0xFF}));
        EXPECT_EQ(line.read(2), (Bytes{0xFE, 0x74}));
    }
}

TEST(ComOverPty, NothingToReadEndsWithinTheReadBudget)
{
    int n = simulatedPort();
    ASSERT_GT(n, 0);
    ComLine line(n);
    ASSERT_TRUE(line.isOpen()) << "CreateFile COM" << n << ": error " << line.error();
    ASSERT_TRUE(line.configure());
    // 0x42 is no command of this display: the read returns empty instead of hanging.
    ASSERT_TRUE(line.write({0x42}));
    // One byte is asked for, so this waits about 1100 ms. The identification that follows shows
    // that the line still works after an empty read.
    EXPECT_EQ(line.read(1), Bytes{});
    ASSERT_TRUE(line.write({0xFF}));
    EXPECT_EQ(line.read(2), (Bytes{0xFE, 0x74}));
}

// Needs the number of a port that has no link in this prefix; the open itself must fail, so the
// line is never configured.
TEST(ComAbsent, PortWithoutLinkIsNotFound)
{
    int n = numberFromEnvironment("KV_E2E_ABSENT_COM");
    ASSERT_GT(n, 0) << "KV_E2E_ABSENT_COM names no port";
    ComLine line(n);
    EXPECT_FALSE(line.isOpen());
    EXPECT_EQ(line.error(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
