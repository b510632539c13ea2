// The real Windows backends under Wine: no display on USB HID, no COM device
// in the device database, and a COM port that does not exist.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/ComPortType.h"
#include "platform/HidPort.h"
#include "platform/KvException.h"
#include "platform/PortFactory.h"
#include "platform/WinSerialPort.h"
#include "platform/win32/Win32ComLine.h"
#include "support/FakeClock.h"

using namespace KvCom;

namespace {

// Drives three layers of the port code from the outside in: device enumeration, the open
// functions, and the filling of a DCB. The open tests expect a specific exception type and compare
// its text, since that text shows which stage gave up. The DCB test needs no port at all, because
// it works on a structure in memory.
KvString messageOf(const KvException& e) { return KvString(e.getMessage()); }

TEST(Win32Hid, NoDisplayIsListedAndBadPathsDoNotOpen)
{
    HidDeviceList list;
    // Seeded so that a count of 0 proves enumeration empties the list first; appending alone would
    // leave this entry behind.
    list.add(7, u"stale");
    enumerateHidDevices(list);
    EXPECT_EQ(list.count(), 0);

    struct Case {
        const char16_t* path;
        const char16_t* message;
    };
    // The first path has no vendor and product ID to parse, so it fails before any open; the
    // second parses and fails at the open itself.
    const Case cases[] = {
        {u"\\\\?\\bogus", u"Invalide USB vendor and product ID"},
        {u"\\\\?\\hid#vid_1fe4&pid_0054#7&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}", u"Can not open port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toUtf8(c.path));
        try {
            auto port = openHidPort(c.path);
            ADD_FAILURE() << "opened";
        } catch (const UnableToOpenPortException& e) {
            EXPECT_EQ(messageOf(e), c.message);
        }
    }
}

TEST(Win32Com, MissingPortFailsWhileReadingItsSettings)
{
    KvTest::FakeClockScope time;
    EXPECT_EQ(getComPortType(99), PortType::Other);
    try {
        auto port = openComPort(99);
        ADD_FAILURE() << "opened";
    } catch (const ErrorOnInitializationException& e) {
        EXPECT_EQ(messageOf(e),
                  u"WinSerialPort::setPortParameters --  Error while reading Settings for Port \"\\\\.\\COM99\" ");
    }
}

TEST(Win32Com, LineSettingsKeepWhatTheyDoNotName)
{
    // The codes are not the Windows constants: parity 0 means odd although NOPARITY is 0, and stop
    // 1 gives TWOSTOPBITS, whose value is 2.
    struct Case {
        int parity, stop;
        BYTE expectedParity, expectedStop;
    };
    const Case cases[] = {
        {0, 0, ODDPARITY, ONESTOPBIT},   {1, 1, EVENPARITY, TWOSTOPBITS}, {2, 2, NOPARITY, ONE5STOPBITS},
        {3, 0, MARKPARITY, ONESTOPBIT},  {4, 0, SPACEPARITY, ONESTOPBIT},
        {5, 3, SPACEPARITY, TWOSTOPBITS},  // unknown codes: as the line had them
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parity);
        DCB dcb = {};
        dcb.DCBlength = sizeof(dcb);
        // Most fields start opposite to what is expected below, so a field that the call forgets
        // to write shows up.
        dcb.Parity = SPACEPARITY;
        dcb.StopBits = TWOSTOPBITS;
        dcb.fParity = TRUE;
        dcb.fErrorChar = TRUE;
        dcb.fOutxCtsFlow = TRUE;
        dcb.fOutX = TRUE;
        dcb.fInX = TRUE;
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
        dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
        dcb.fAbortOnError = TRUE;
        dcb.XonLim = 2048;
        dcb.XoffLim = 512;
        dcb.ErrorChar = '?';
        fillLineSettings(dcb, 19200, c.parity, 8, c.stop);
        EXPECT_EQ(dcb.BaudRate, 19200u);
        EXPECT_EQ(dcb.ByteSize, 8);
        EXPECT_EQ(dcb.Parity, c.expectedParity);
        EXPECT_EQ(dcb.StopBits, c.expectedStop);
        // Zero before the call, so this proves it was switched on; Windows supports only binary
        // mode.
        EXPECT_TRUE(dcb.fBinary);
        EXPECT_FALSE(dcb.fOutxCtsFlow);
        EXPECT_FALSE(dcb.fOutxDsrFlow);
        EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
        EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
        EXPECT_FALSE(dcb.fDsrSensitivity);
        EXPECT_TRUE(dcb.fTXContinueOnXoff);
        EXPECT_FALSE(dcb.fOutX);
        EXPECT_FALSE(dcb.fInX);
        EXPECT_FALSE(dcb.fNull);
        EXPECT_FALSE(dcb.fAbortOnError);
        EXPECT_EQ(dcb.XonLim, 0);
        EXPECT_EQ(dcb.XoffLim, 0);
        // Left as the port had them.
        EXPECT_TRUE(dcb.fParity);
        EXPECT_TRUE(dcb.fErrorChar);
        EXPECT_EQ(dcb.ErrorChar, '?');
    }
}

}  // namespace
