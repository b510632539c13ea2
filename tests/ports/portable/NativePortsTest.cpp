/*
 * Checks how the native port factory behaves without the devices: a COM number with no device file
 * is refused without a pause, enumeration replaces what the caller's HID list held, and a
 * Windows-style HID path does not open. Both refusals are checked by exception type and exact
 * text.
 */
#include <gtest/gtest.h>

#include "platform/HidPort.h"
#include "platform/KvException.h"
#include "platform/PortFactory.h"
#include "platform/WinSerialPort.h"
#include "support/FakeClock.h"

using namespace KvCom;

namespace {

KvString messageOf(const KvException& e) { return KvString(e.getMessage()); }

TEST(PortFactoryNative, AComNumberWithoutADeviceFileIsRefusedAtOnce)
{
    KvTest::FakeClockScope time;
    try {
        auto port = openComPort(4);
        ADD_FAILURE() << "opened";
    } catch (const UnableToOpenPortException& e) {
        EXPECT_EQ(messageOf(e), u"PosixSerialPort::open --  Port \"\\\\.\\COM4\" can't be opened.");
    }
    // An empty list means the refusal came with no retry pause, unlike that of a busy port.
    EXPECT_TRUE(time.clock.sleeps().empty());
}

TEST(PortFactoryNative, EnumerationStartsAFreshListAndAWindowsPathDoesNotOpen)
{
    // Whatever displays this machine has, the stale entry goes.
    HidDeviceList list;
    list.add(1, u"stale");
    enumerateHidDevices(list);
    char16_t path[kHidPathSize];
    for (int i = 0; i < list.count(); ++i) {
        list.get(i, path, kHidPathSize);
        EXPECT_NE(KvString(path), u"stale");
    }
    try {
        auto port = openHidPort(u"\\\\?\\hid#vid_1fe4&pid_0054#7&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}");
        ADD_FAILURE() << "opened";
    } catch (const UnableToOpenPortException& e) {
        EXPECT_EQ(messageOf(e), u"Can not open port");
    }
}

}  // namespace
