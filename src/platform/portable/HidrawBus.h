// HID devices on Linux through hidraw: the device nodes /dev/hidrawN, found
// and described through sysfs (/sys/class/hidraw/hidrawN/device: the uevent
// with the bus, vendor and product, the report descriptor, and the USB
// interface above it). Each node gets an interface path of the form
//   /dev/hidraw3#hid#vid_1fe4&pid_0054&mi_00
// so that the product ID and interface rules of the HID port hold for it as
// for the device paths of Windows.
#ifndef KV_PLATFORM_PORTABLE_HIDRAWBUS_H
#define KV_PLATFORM_PORTABLE_HIDRAWBUS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/HidIo.h"

namespace KvCom {

struct HidrawNode {
    std::string node;       // the device file, for example /dev/hidraw3
    std::string sysfsPath;  // its folder below class/hidraw
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    int interfaceNumber = -1;  // -1 when no USB interface is above it
};

// The vendor and product of a uevent's HID_ID=BBBB:VVVVVVVV:PPPPPPPP line.
bool parseHidUevent(const std::string& uevent, std::uint16_t& vendorId, std::uint16_t& productId);

struct HidReportLayout {
    HidCapabilities capabilities;
    // The reports carry an ID byte on the wire; without one, a zero stands
    // in front of every report as on Windows.
    bool numbered = false;
};

// The longest input and output report of a report descriptor, report ID
// byte included; false for a descriptor that cannot be read to its end.
bool parseReportDescriptor(const std::uint8_t* descriptor, std::size_t size, HidReportLayout& layout);

std::string hidrawInterfacePath(const HidrawNode& node);
// The device file of an interface path; empty when it is not one of ours.
std::string hidrawNodeOf(const std::string& interfacePath);

class HidrawBus final : public HidBus {
public:
    explicit HidrawBus(std::string sysfsRoot = "/sys", std::string deviceRoot = "/dev");

    // The hidraw nodes sysfs lists, in the order of their numbers.
    std::vector<HidrawNode> nodes() const;

    std::unique_ptr<HidDevice> open(const char16_t* path, HidOpenError& error) override;
    std::vector<KvString> interfacePaths() override;

private:
    std::string sysfs;
    std::string devices;
};

}  // namespace KvCom

#endif
