// The hidraw bus against a sysfs tree and device nodes made in a temporary
// folder: what it finds, the paths it gives the HID port, the report lengths
// it reads from descriptors, and reports through a FIFO standing in for a
// device node.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/HidPort.h"
#include "platform/portable/HidrawBus.h"

using namespace KvCom;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Input report 1 and output report 2 of 63 data bytes, a feature report of
// the bridge: the layout of the maker's displays.
const Bytes kNumberedDescriptor = {
    0x06, 0x00, 0xFF,  // usage page (vendor)
    0x09, 0x01,        // usage
    0xA1, 0x01,        // collection (application)
    0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,  // logical 0..255, size 8
    0x85, 0x01, 0x95, 0x3F, 0x09, 0x02, 0x81, 0x02,  // report 1: 63 bytes in
    0x85, 0x02, 0x95, 0x3F, 0x09, 0x03, 0x91, 0x02,  // report 2: 63 bytes out
    0x85, 0xFB, 0x95, 0x04, 0x09, 0x04, 0xB1, 0x02,  // feature report 0xFB
    0xC0,
};

// No report IDs: 32 bytes each way.
const Bytes kPlainDescriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x20,
                                0x09, 0x02, 0x81, 0x02, 0x09, 0x03, 0x91, 0x02, 0xC0};

// Everything the bus reads lies under one scratch root, so the results don't depend on devices
// attached to the machine.
class FakeSysfs : public ::testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/kvhidraw-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        root = folder;
        make("/sys/class/hidraw");
        make("/dev");
    }
    void TearDown() override
    {
        std::string command = "rm -rf '" + root + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    // mkdir -p creates missing parents and accepts a folder that already exists, so callers need
    // no particular order. A failed ASSERT here returns from this helper only, and the test
    // carries on.
    void make(const std::string& folder) { ASSERT_EQ(std::system(("mkdir -p '" + root + folder + "'").c_str()), 0); }
    // The folder has to exist already, because a file stream does not create folders.
    void write(const std::string& file, const std::string& content)
    {
        std::ofstream(root + file, std::ios::binary) << content;
    }

    // A hidraw node as the kernel shows it: class/hidraw/NAME/device links to
    // the HID device, whose parent is the USB interface (when interface >= 0).
    void addNode(const std::string& name, const std::string& hidId, int interfaceNumber,
                 const Bytes& descriptor = kNumberedDescriptor)
    {
        // The node's name is part of both folder names to keep the nodes apart: hidraw0 lies in
        // /sys/devices/usb1/1-hidraw0/0003:hidraw0.
        std::string usb = "/sys/devices/usb1/1-" + name;
        std::string hid = usb + "/0003:" + name;
        make(hid);
        make("/sys/class/hidraw/" + name);
        // Without an interface number the file is left out altogether, and the bus then has to
        // report -1. Otherwise it holds two hex digits and a line break, so 1 is written as
        // "01\n".
        if (interfaceNumber >= 0) {
            char text[16];
            std::snprintf(text, sizeof text, "%02x\n", interfaceNumber);
            write(usb + "/bInterfaceNumber", text);
        }
        // The ID line is put between two others, so the reader has to find it by its key and not
        // by its position.
        write(hid + "/uevent", "DRIVER=hid-generic\n" + hidId + "\nHID_NAME=Display\n");
        // Built from iterators because a descriptor contains zero bytes: the second byte of
        // kNumberedDescriptor is one, and a C string would end there.
        write(hid + "/report_descriptor", std::string(descriptor.begin(), descriptor.end()));
        // The link is relative to the folder that holds it. Three steps up from class/hidraw/NAME
        // lead to the sys folder, so it resolves inside the scratch root, and the parent of its
        // target is the folder with bInterfaceNumber.
        ASSERT_EQ(::symlink(("../../../devices/usb1/1-" + name + "/0003:" + name).c_str(),
                            (root + "/sys/class/hidraw/" + name + "/device").c_str()),
                  0);
    }

    HidrawBus bus() const { return HidrawBus(root + "/sys", root + "/dev"); }
    std::string node(const std::string& name) const { return root + "/dev/" + name; }

    std::string root;
};

// hidraw10 is added first and would also sort before hidraw2 as plain text, so only a comparison
// by number gives the expected order. The node without an ID line and the folder named "other"
// have to be dropped, which leaves four.
TEST_F(FakeSysfs, FindsTheNodesInNumberOrderWithVendorProductAndInterface)
{
    addNode("hidraw10", "HID_ID=0005:00001FE4:00000074", -1);
    addNode("hidraw2", "HID_ID=0003:00001FE4:00000054", 1);
    addNode("hidraw0", "HID_ID=0003:00001fe4:00000054", 0);
    addNode("hidraw1", "HID_ID=0003:0000046D:0000C52B", 0);
    addNode("hidraw3", "HID_NAME=no id line", 0);
    make("/sys/class/hidraw/other");

    std::vector<HidrawNode> nodes = bus().nodes();
    // An ASSERT, since the loop runs to nodes.size() and would read past expected if there were
    // more.
    ASSERT_EQ(nodes.size(), 4u);
    struct Expected {
        const char* name;
        std::uint16_t vendor, product;
        int interfaceNumber;
    } expected[] = {{"hidraw0", 0x1FE4, 0x54, 0}, {"hidraw1", 0x046D, 0xC52B, 0},
                    {"hidraw2", 0x1FE4, 0x54, 1}, {"hidraw10", 0x1FE4, 0x74, -1}};
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(nodes[i].node, node(expected[i].name));
        EXPECT_EQ(nodes[i].vendorId, expected[i].vendor);
        EXPECT_EQ(nodes[i].productId, expected[i].product);
        EXPECT_EQ(nodes[i].interfaceNumber, expected[i].interfaceNumber);
    }
}

// The HID port's own rules pick the displays: the maker's vendor, an accepted
// product, the first interface only.
TEST_F(FakeSysfs, EnumerationListsOnlyTheMakersDisplaysOnTheirFirstInterface)
{
    // Each rejected node fails for one reason only: hidraw1 has another vendor, hidraw2 is on
    // interface 1 and hidraw4 has another product. hidraw3 has no interface number and still
    // counts, so two remain.
    addNode("hidraw0", "HID_ID=0003:00001FE4:00000054", 0);
    addNode("hidraw1", "HID_ID=0003:0000046D:00000054", 0);
    addNode("hidraw2", "HID_ID=0003:00001FE4:00000074", 1);
    addNode("hidraw3", "HID_ID=0005:00001FE4:00000074", -1);
    addNode("hidraw4", "HID_ID=0003:00001FE4:00000999", 0);
    HidrawBus fake = bus();
    // Locals are destroyed in reverse order, so the installed bus is taken out again before fake
    // itself goes away. Keep the two in this order.
    ScopedHidBus installed(fake);
    HidDeviceList list;
    enumerateHidDevices(list);
    ASSERT_EQ(list.count(), 2);
    char16_t path[kHidPathSize];
    EXPECT_EQ(list.get(0, path, kHidPathSize), 0x54);
    // The path is the node followed by IDs in the style of a Windows interface path, in four
    // lower-case hex digits. The "&mi_00" part appears only when there is an interface number, as
    // the second device shows. hidrawNodeOf() undoes this by returning what precedes "#hid#".
    EXPECT_EQ(toUtf8(path), node("hidraw0") + "#hid#vid_1fe4&pid_0054&mi_00#");
    EXPECT_EQ(hidrawNodeOf(toUtf8(path)), node("hidraw0"));
    EXPECT_EQ(list.get(1, path, kHidPathSize), 0x74);
    EXPECT_EQ(toUtf8(path), node("hidraw3") + "#hid#vid_1fe4&pid_0074#");
}

// Hex digits may be in either case and the last line may lack its line break. A vendor of 00011FE4
// does not fit in 16 bits and is refused, not cut to 1FE4; missing, empty and non-hex fields are
// refused as well.
TEST(HidrawText, UeventIdLines)
{
    struct Case {
        const char* uevent;
        bool ok;
        std::uint16_t vendor, product;
    } cases[] = {
        {"HID_ID=0003:00001FE4:00000054\n", true, 0x1FE4, 0x54},
        {"DRIVER=x\nHID_ID=0005:00001fe4:0000abcd", true, 0x1FE4, 0xABCD},
        {"HID_ID=0003:00001FE4\n", false, 0, 0},
        {"HID_ID=0003:0000XYZ1:00000054\n", false, 0, 0},
        {"HID_ID=0003:00011FE4:00000054\n", false, 0, 0},
        {"HID_ID=0003::00000054\n", false, 0, 0},
        {"HID_NAME=x\n", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uevent);
        std::uint16_t vendor = 0, product = 0;
        EXPECT_EQ(parseHidUevent(c.uevent, vendor, product), c.ok);
        // What the two outputs hold after a failed parse is left open.
        if (c.ok) {
            EXPECT_EQ(vendor, c.vendor);
            EXPECT_EQ(product, c.product);
        }
    }
}

// A node is returned only when a non-empty path stands before "#hid#". The Windows path has a
// backslash before "hid" and so lacks that separator; the third path has the separator but nothing
// ahead of it.
TEST(HidrawText, InterfacePathsOfOtherKindsHaveNoNode)
{
    EXPECT_EQ(hidrawNodeOf("\\\\?\\hid#vid_1fe4&pid_0054#7&0&0000#{4d1e55b2}"), "");
    EXPECT_EQ(hidrawNodeOf("/dev/hidraw3"), "");
    EXPECT_EQ(hidrawNodeOf("#hid#vid_1fe4&pid_0054#"), "");
    EXPECT_EQ(hidrawNodeOf("/dev/hidraw3#hid#vid_1fe4&pid_0054#"), "/dev/hidraw3");
}

// A length is the data bytes plus one for the report ID, counted even when there are no IDs: 63
// gives 64 and 32 gives 33. In the push and pop case the inputs are 2 bytes inside and 16 after
// the pop, so 2 + 16 + 1 = 19, while the output is 16 + 1 = 17. A direction without reports stays
// 0, as in the long item case. Items that announce more data than follows make the parse fail.
TEST(HidrawText, ReportLengthsFromDescriptors)
{
    // A push and pop around an item must leave the outer size and count.
    const Bytes pushed = {0x75, 0x08, 0x95, 0x10, 0xA4, 0x95, 0x02, 0x81, 0x02, 0xB4, 0x81, 0x02, 0x91, 0x02};
    // A long item (0xFE, size, tag, data) is stepped over.
    const Bytes longItem = {0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x75, 0x08, 0x95, 0x04, 0x81, 0x02};
    struct Case {
        const char* what;
        Bytes descriptor;
        bool ok;
        unsigned input, output;
        bool numbered;
    } cases[] = {
        {"numbered reports", kNumberedDescriptor, true, 64, 64, true},
        {"no report IDs", kPlainDescriptor, true, 33, 33, false},
        {"push and pop", pushed, true, 19, 17, false},
        {"long item", longItem, true, 5, 0, false},
        {"item cut short", {0x75, 0x08, 0x96, 0x10}, false, 0, 0, false},
        {"long item cut short", {0xFE, 0x05, 0x10, 0x01}, false, 0, 0, false},
        {"pop without push", {0xB4}, false, 0, 0, false},
        {"empty", {}, true, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HidReportLayout layout;
        EXPECT_EQ(parseReportDescriptor(c.descriptor.data(), c.descriptor.size(), layout), c.ok);
        // The layout is looked at only after a successful parse.
        if (c.ok) {
            EXPECT_EQ(layout.capabilities.inputReportLength, c.input);
            EXPECT_EQ(layout.capabilities.outputReportLength, c.output);
            EXPECT_EQ(layout.numbered, c.numbered);
        }
    }
}

// The node is a FIFO: what the device writes it reads back, and bytes put in
// from outside arrive as a report.
TEST_F(FakeSysfs, ReportsThroughTheNode)
{
    addNode("hidraw0", "HID_ID=0003:00001FE4:00000054", 0);
    ASSERT_EQ(::mkfifo(node("hidraw0").c_str(), 0600), 0);
    HidrawBus fake = bus();
    // Starts as an error so that None further down proves that open() set it.
    HidOpenError error = HidOpenError::Other;
    std::unique_ptr<HidDevice> device = fake.open(fromUtf8(fake.nodes()[0].node + "#hid#vid_1fe4&pid_0054&mi_00#").c_str(), error);
    ASSERT_TRUE(device);
    EXPECT_EQ(error, HidOpenError::None);
    HidCapabilities caps;
    ASSERT_TRUE(device->getCapabilities(caps));
    EXPECT_EQ(caps.inputReportLength, 64u);
    EXPECT_EQ(caps.outputReportLength, 64u);

    std::uint8_t buffer[64] = {};
    // Starts at 99 to show that a read which finds nothing still sets the count to 0. The waiting
    // time of 0 makes the read return at once.
    unsigned count = 99;
    EXPECT_EQ(device->readReport(buffer, sizeof buffer, 0, count), HidReadOutcome::Nothing);
    EXPECT_EQ(count, 0u);

    Bytes report(64);
    // With numbered reports the first byte is the report ID, here the descriptor's output report
    // 2. It takes part in the 64 bytes and has to come back unchanged, with no extra zero in
    // front.
    report[0] = 0x02;
    report[1] = 3;
    report[2] = 'a', report[3] = 'b', report[4] = 'c';
    unsigned written = 0;
    ASSERT_EQ(device->writeReport(report.data(), 64, 1000, written), HidWriteOutcome::Completed);
    EXPECT_EQ(written, 64u);
    ASSERT_EQ(device->readReport(buffer, sizeof buffer, 1000, count), HidReadOutcome::Report);
    EXPECT_EQ(Bytes(buffer, buffer + count), report);

    // Whatever waits in the node is gone after a flush.
    ASSERT_EQ(device->writeReport(report.data(), 64, 1000, written), HidWriteOutcome::Completed);
    device->flushInput();
    EXPECT_EQ(device->readReport(buffer, sizeof buffer, 0, count), HidReadOutcome::Nothing);

    // A read waiting far longer than the test runs ends when the port stops.
    HidReadOutcome outcome = HidReadOutcome::Report;
    // The thread writes to outcome and buffer by reference, so neither may be looked at before
    // join().
    std::thread reader([&] {
        unsigned n = 0;
        outcome = device->readReport(buffer, sizeof buffer, 600000, n);
    });
    // This may run before the thread has entered readReport() or while it waits there, and both
    // must end in Stopped. The stop therefore has to last, which the refused write after it
    // confirms.
    device->stop();
    reader.join();
    EXPECT_EQ(outcome, HidReadOutcome::Stopped);
    EXPECT_EQ(device->writeReport(report.data(), 64, 1000, written), HidWriteOutcome::Stopped);
}

TEST_F(FakeSysfs, UnnumberedReportsGetTheZeroInFront)
{
    addNode("hidraw0", "HID_ID=0003:00001FE4:00000054", 0, kPlainDescriptor);
    ASSERT_EQ(::mkfifo(node("hidraw0").c_str(), 0600), 0);
    HidrawBus fake = bus();
    HidOpenError error = HidOpenError::Other;
    std::unique_ptr<HidDevice> device = fake.open(fromUtf8(node("hidraw0") + "#hid#vid_1fe4&pid_0054#").c_str(), error);
    ASSERT_TRUE(device);
    // Opening a FIFO for writing with O_NONBLOCK fails at once when nobody has it open for
    // reading, so the device has to be opened first. Without the flag the test could hang here
    // instead.
    int side = ::open(node("hidraw0").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(side, 0);
    const std::uint8_t raw[] = {7, 8, 9};
    ASSERT_EQ(::write(side, raw, sizeof raw), 3);
    ::close(side);
    // 33 bytes are the 32 of the report plus the added zero. The first byte starts as 0xEE so that
    // a zero there must have been written by the read: three raw bytes in, four out.
    std::uint8_t buffer[33] = {0xEE};
    unsigned count = 0;
    ASSERT_EQ(device->readReport(buffer, sizeof buffer, 1000, count), HidReadOutcome::Report);
    EXPECT_EQ(Bytes(buffer, buffer + count), (Bytes{0, 7, 8, 9}));
}

// Each path fails at a different point. hidraw0 has no file in /dev, while hidraw1 does get a FIFO
// so that its descriptor, which ends inside an item, is the cause. hidraw2 is complete but its
// FIFO has mode 0000, and only this one is expected to report AccessDenied.
TEST_F(FakeSysfs, OpenFailures)
{
    addNode("hidraw0", "HID_ID=0003:00001FE4:00000054", 0);
    addNode("hidraw1", "HID_ID=0003:00001FE4:00000054", 0, {0x75, 0x08, 0x96});
    addNode("hidraw2", "HID_ID=0003:00001FE4:00000054", 0);
    ASSERT_EQ(::mkfifo(node("hidraw1").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(node("hidraw2").c_str(), 0000), 0);
    HidrawBus fake = bus();
    struct Case {
        const char* what;
        std::string path;
        HidOpenError error;
    } cases[] = {
        {"a Windows path", "\\\\?\\hid#vid_1fe4&pid_0054#7&0&0000#{4d1e55b2}", HidOpenError::Other},
        {"no node in /dev", node("hidraw0") + "#hid#vid_1fe4&pid_0054#", HidOpenError::Other},
        {"a broken descriptor", node("hidraw1") + "#hid#vid_1fe4&pid_0054#", HidOpenError::Other},
        {"not a hidraw name", root + "/dev/ttyS0#hid#vid_1fe4&pid_0054#", HidOpenError::Other},
        {"no permission", node("hidraw2") + "#hid#vid_1fe4&pid_0054#", HidOpenError::AccessDenied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.error == HidOpenError::AccessDenied && ::geteuid() == 0)
            continue;  // root opens it anyway
        // Starts as None so that the error checked below must come from open().
        HidOpenError error = HidOpenError::None;
        EXPECT_FALSE(fake.open(fromUtf8(c.path).c_str(), error));
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
