/*
 * Finds HID devices through sysfs and exchanges reports with them over their hidraw nodes. The bus
 * collects the nodes with their IDs and gives out a path string for each; opening takes such a
 * string apart again, reads the report descriptor for the report lengths and numbering, and hands
 * back a device that owns its descriptors. Timed reads and writes first poll the node together
 * with a wake pipe, so a stop from another thread ends the wait. A stopped device stays stopped,
 * since nothing clears its flag or empties the pipe.
 */
#include "platform/portable/HidrawBus.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/Text.h"

namespace KvCom {

namespace {

// hidrawInterfacePath writes this mark and hidrawNodeOf searches for it, so both have to use the
// same text.
const char* const kPathMark = "#hid#vid_";

bool readFile(const std::string& path, std::string& content)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool hexNumber(const std::string& text, unsigned long& value)
{
    // Eight digits fill 32 bits at most, so the sum below cannot overflow. After a bad digit
    // `value` holds a partial number, so callers must look at the result first.
    if (text.empty() || text.size() > 8)
        return false;
    value = 0;
    for (char c : text) {
        int digit = hexDigitValue(static_cast<unsigned char>(c));
        if (digit < 0)
            return false;
        value = value * 16 + static_cast<unsigned long>(digit);
    }
    return true;
}

// "hidraw12" -> 12; -1 for every other name.
int nodeNumber(const std::string& name)
{
    const std::string prefix = "hidraw";
    // At least one and at most six digits may follow the prefix, which keeps the number below
    // 1000000 and within an int.
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size() || name.size() > prefix.size() + 6)
        return -1;
    int number = 0;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return -1;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

class HidrawDevice final : public HidDevice {
public:
    // Takes over all three descriptors and closes them in the destructor; the two wake descriptors
    // are the ends of one pipe.
    HidrawDevice(int descriptor, int wakeRead, int wakeWrite, const HidReportLayout& reports)
        : fd(descriptor), wakeIn(wakeRead), wakeOut(wakeWrite), layout(reports)
    {
    }
    ~HidrawDevice() override
    {
        ::close(fd);
        ::close(wakeIn);
        ::close(wakeOut);
    }

    bool getCapabilities(HidCapabilities& capabilities) override
    {
        capabilities = layout.capabilities;
        return true;
    }

    // The kernel keeps a queue of its own for each open node.
    void setInputBufferCount(unsigned) override {}

    HidWriteOutcome writeReport(const std::uint8_t* report, unsigned length, std::uint32_t timeoutMs,
                                unsigned& written) override
    {
        written = 0;
        switch (waitFor(POLLOUT, timeoutMs)) {
        case Wait::Stopped: return HidWriteOutcome::Stopped;
        case Wait::TimedOut: return HidWriteOutcome::TimedOut;
        case Wait::Failed: return HidWriteOutcome::StartFailed;
        case Wait::Ready: break;
        }
        // hidraw takes the report number first, 0 for a device without
        // numbered reports: the layout the Windows driver takes too.
        ssize_t n = ::write(fd, report, length);
        // The node is non-blocking, so a write can still find no room after poll reported it
        // ready; that counts as a timeout, not as a failed start.
        if (n < 0)
            return errno == EAGAIN ? HidWriteOutcome::TimedOut : HidWriteOutcome::StartFailed;
        written = static_cast<unsigned>(n);
        return HidWriteOutcome::Completed;
    }

    HidReadOutcome readReport(std::uint8_t* buffer, unsigned length, std::uint32_t timeoutMs, unsigned& count) override
    {
        count = 0;
        switch (waitFor(POLLIN, timeoutMs)) {
        case Wait::Stopped: return HidReadOutcome::Stopped;
        case Wait::TimedOut:
        case Wait::Failed: return HidReadOutcome::Nothing;
        case Wait::Ready: break;
        }
        // Without this check the zero would be written into an empty buffer and length - skip
        // would wrap around to a huge count.
        if (length == 0)
            return HidReadOutcome::Nothing;
        // Reports of a device without report IDs come without the zero in
        // front that Windows puts there; it is put back here.
        const unsigned skip = layout.numbered ? 0 : 1;
        if (skip)
            buffer[0] = 0;
        // For 64-byte reports without IDs and a length of 65, the zero goes to buffer[0], the
        // report to buffer[1] onwards, and the count is 65.
        ssize_t n = ::read(fd, buffer + skip, length - skip);
        if (n <= 0)
            return HidReadOutcome::Nothing;
        count = static_cast<unsigned>(n) + skip;
        return HidReadOutcome::Report;
    }

    bool setOutputReport(const std::uint8_t* report, unsigned length) override
    {
#ifdef HIDIOCSOUTPUT
        // The length is part of the request code. When the kernel or the device refuses the
        // request, a plain write is tried, which must take the whole report. Neither way waits or
        // looks at the stop flag.
        if (::ioctl(fd, HIDIOCSOUTPUT(length), report) >= 0)
            return true;
#endif
        return ::write(fd, report, length) == static_cast<ssize_t>(length);
    }

    void flushInput() override
    {
        std::uint8_t scrap[512];
        // Each read takes one queued report, and the non-blocking node ends the loop with an error
        // once the queue is empty. The limit of 1024 ends it for a device that keeps sending.
        for (int i = 0; i < 1024 && ::read(fd, scrap, sizeof scrap) > 0; ++i) {
        }
    }

    // Reads and writes wait only inside their own call; nothing is left
    // pending to cancel.
    void cancelIo() override {}

    void stop() override
    {
        // The flag is set before the byte is written, so a thread woken by the pipe finds it set.
        // The byte is never read and keeps waking later polls; a full pipe would wake them as
        // well, so the result of the write does not matter.
        stopped.store(true);
        const char wake = 1;
        ssize_t ignored = ::write(wakeOut, &wake, 1);
        (void)ignored;
    }

private:
    enum class Wait { Ready, TimedOut, Stopped, Failed };

    Wait waitFor(short events, std::uint32_t timeoutMs)
    {
        if (stopped.load())
            return Wait::Stopped;
        pollfd watched[2] = {{fd, events, 0}, {wakeIn, POLLIN, 0}};
        // poll takes an int, so longer times become a wait without end: 0xFFFFFFFF gives -1.
        int timeout = timeoutMs > 0x7FFFFFFFu ? -1 : static_cast<int>(timeoutMs);
        int r;
        do {
            r = ::poll(watched, 2, timeout);
        } while (r < 0 && errno == EINTR && !stopped.load());
        // A stop wins over a report that is ready at the same moment.
        if (stopped.load() || (r > 0 && watched[1].revents))
            return Wait::Stopped;
        if (r == 0)
            return Wait::TimedOut;
        // An error or hang-up counts as failed even when the wanted event is set too. readReport
        // turns this into Nothing, writeReport into StartFailed.
        if (r < 0 || (watched[0].revents & (POLLERR | POLLHUP | POLLNVAL)) || !(watched[0].revents & events))
            return Wait::Failed;
        return Wait::Ready;
    }

    int fd;
    int wakeIn;
    int wakeOut;
    HidReportLayout layout;
    std::atomic<bool> stopped{false};
};

}  // namespace

// The first HID_ID line decides: "HID_ID=0003:00001FE4:00000054" gives vendor 0x1FE4 and product
// 0x0054. The bus must be a hexadecimal number but is not kept. Both results stay untouched when
// the answer is false.
bool parseHidUevent(const std::string& uevent, std::uint16_t& vendorId, std::uint16_t& productId)
{
    std::istringstream lines(uevent);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, 7, "HID_ID=") != 0)
            continue;
        std::string value = line.substr(7);
        std::size_t first = value.find(':');
        std::size_t second = first == std::string::npos ? first : value.find(':', first + 1);
        if (second == std::string::npos)
            return false;
        unsigned long bus = 0, vendor = 0, product = 0;
        if (!hexNumber(value.substr(0, first), bus) || !hexNumber(value.substr(first + 1, second - first - 1), vendor)
            || !hexNumber(value.substr(second + 1), product) || vendor > 0xFFFF || product > 0xFFFF)
            return false;
        vendorId = static_cast<std::uint16_t>(vendor);
        productId = static_cast<std::uint16_t>(product);
        return true;
    }
    return false;
}

// Walks the descriptor item by item. Global items set the report size, count and ID, which hold
// until changed; each input or output item adds size times count bits to the current report.
// `layout` is written only after the whole descriptor has been read. The bytes 75 08 95 40 81 02
// give 8 * 64 = 512 input bits, 64 bytes, and so an input length of 65.
bool parseReportDescriptor(const std::uint8_t* descriptor, std::size_t size, HidReportLayout& layout)
{
    struct Globals {
        std::uint32_t reportSize = 0;
        std::uint32_t reportCount = 0;
        std::uint32_t reportId = 0;
    };
    Globals globals;
    std::vector<Globals> stack;
    // Bits of each report, by report ID: input and output.
    std::map<std::uint32_t, std::pair<std::uint64_t, std::uint64_t>> bits;
    bool numbered = false;
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t prefix = descriptor[at];
        if (prefix == 0xFE) {  // a long item: its size, its tag, its data
            if (at + 2 >= size)
                return false;
            // Three header bytes and the data are stepped over; the content of a long item is not
            // used.
            at += 3u + descriptor[at + 1];
            if (at > size)
                return false;
            continue;
        }
        // The low two bits code the data size, where 3 stands for four bytes. Prefix 0x75 has one
        // data byte, type 1 and tag 7.
        const std::size_t dataSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (at + 1 + dataSize > size)
            return false;
        std::uint32_t value = 0;
        // Data bytes come lowest first: 00 01 is 0x100.
        for (std::size_t i = 0; i < dataSize; ++i)
            value |= static_cast<std::uint32_t>(descriptor[at + 1 + i]) << (8 * i);
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        // Main items 8 and 9 are input and output. Feature items and collections add nothing to
        // either length.
        if (type == 0 && (tag == 8 || tag == 9)) {
            // Both factors can use all 32 bits, so the product is formed in 64.
            const std::uint64_t itemBits = static_cast<std::uint64_t>(globals.reportSize) * globals.reportCount;
            auto& entry = bits[globals.reportId];
            (tag == 8 ? entry.first : entry.second) += itemBits;
        } else if (type == 1) {
            switch (tag) {
            case 7: globals.reportSize = value; break;
            case 8:
                globals.reportId = value;
                numbered = true;
                break;
            case 9: globals.reportCount = value; break;
            // Push saves all three values and pop brings them back; a pop without a push makes the
            // descriptor invalid.
            case 10: stack.push_back(globals); break;
            case 11:
                if (stack.empty())
                    return false;
                globals = stack.back();
                stack.pop_back();
                break;
            default: break;
            }
        }
        at += 1 + dataSize;
    }
    std::uint64_t input = 0, output = 0;
    for (const auto& report : bits) {
        // Bits are rounded up to whole bytes, so 12 bits take 2, and the longest report over all
        // IDs counts.
        input = std::max(input, (report.second.first + 7) / 8);
        output = std::max(output, (report.second.second + 7) / 8);
    }
    // Windows counts the report ID byte in, the zero of unnumbered reports too.
    if (input + 1 > 0xFFFF || output + 1 > 0xFFFF)
        return false;
    // A direction without any data keeps length 0 rather than 1, so it can be told from one with
    // reports.
    layout.capabilities.inputReportLength = input ? static_cast<unsigned>(input + 1) : 0;
    layout.capabilities.outputReportLength = output ? static_cast<unsigned>(output + 1) : 0;
    layout.numbered = numbered;
    return true;
}

std::string hidrawInterfacePath(const HidrawNode& node)
{
    char ids[48];
    // Without a USB interface the mi part is left out, as in /dev/hidraw3#hid#vid_1fe4&pid_0054#.
    // The IDs are padded lower-case hexadecimal.
    if (node.interfaceNumber >= 0)
        std::snprintf(ids, sizeof ids, "%04x&pid_%04x&mi_%02x#", node.vendorId, node.productId,
                      static_cast<unsigned>(node.interfaceNumber & 0xFF));
    else
        std::snprintf(ids, sizeof ids, "%04x&pid_%04x#", node.vendorId, node.productId);
    return node.node + kPathMark + ids;
}

std::string hidrawNodeOf(const std::string& interfacePath)
{
    std::size_t mark = interfacePath.find(kPathMark);
    if (mark == std::string::npos || mark == 0 || interfacePath[0] != '/')
        return std::string();
    return interfacePath.substr(0, mark);
}

HidrawBus::HidrawBus(std::string sysfsRoot, std::string deviceRoot)
    : sysfs(std::move(sysfsRoot)), devices(std::move(deviceRoot))
{
}

std::vector<HidrawNode> HidrawBus::nodes() const
{
    std::vector<std::pair<int, HidrawNode>> found;
    const std::string classFolder = sysfs + "/class/hidraw";
    DIR* dir = ::opendir(classFolder.c_str());
    // A system without the hidraw class folder has no devices; that is an empty list, not an
    // error.
    if (!dir)
        return {};
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const int number = nodeNumber(name);
        if (number < 0)
            continue;
        HidrawNode node;
        node.sysfsPath = classFolder + "/" + name;
        node.node = devices + "/" + name;
        std::string uevent;
        // A node whose IDs cannot be read, for example because the device was just unplugged, is
        // left out and the search goes on.
        if (!readFile(node.sysfsPath + "/device/uevent", uevent) ||
            !parseHidUevent(uevent, node.vendorId, node.productId))
            continue;
        // The USB interface is the HID device's parent.
        std::string interfaceText;
        unsigned long interfaceNumber = 0;
        // `device` is a symbolic link that the system follows before it applies "..", so this
        // reaches the parent of the HID device. Shortening the path as text would end in the
        // node's own folder.
        if (readFile(node.sysfsPath + "/device/../bInterfaceNumber", interfaceText)) {
            // sysfs ends the value with a newline, which hexNumber would refuse; "01\n" becomes 1.
            while (!interfaceText.empty() && (interfaceText.back() == '\n' || interfaceText.back() == ' '))
                interfaceText.pop_back();
            if (hexNumber(interfaceText, interfaceNumber) && interfaceNumber <= 0xFF)
                node.interfaceNumber = static_cast<int>(interfaceNumber);
        }
        found.emplace_back(number, node);
    }
    ::closedir(dir);
    // readdir promises no order, and sorting by name would put hidraw10 before hidraw2.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<HidrawNode> result;
    for (auto& f : found)
        result.push_back(std::move(f.second));
    return result;
}

std::vector<KvString> HidrawBus::interfacePaths()
{
    std::vector<KvString> paths;
    for (const HidrawNode& node : nodes())
        paths.push_back(fromUtf8(hidrawInterfacePath(node)));
    return paths;
}

std::unique_ptr<HidDevice> HidrawBus::open(const char16_t* path, HidOpenError& error)
{
    // The early returns below report Other unless a more exact reason replaces it.
    error = HidOpenError::Other;
    const std::string nodePath = hidrawNodeOf(path ? toUtf8(path) : std::string());
    if (nodePath.empty())
        return nullptr;
    const std::string name = nodePath.substr(nodePath.find_last_of('/') + 1);
    // The last part of the path also names the sysfs folder, so it must have the form of a hidraw
    // node.
    if (nodeNumber(name) < 0)
        return nullptr;
    std::string descriptor;
    HidReportLayout layout;
    // The descriptor is read before the node is opened, since a device with unknown report lengths
    // could not be used.
    if (!readFile(sysfs + "/class/hidraw/" + name + "/device/report_descriptor", descriptor) ||
        !parseReportDescriptor(reinterpret_cast<const std::uint8_t*>(descriptor.data()), descriptor.size(), layout))
        return nullptr;
    // Non-blocking mode leaves the waiting to poll, with its timeout and wake pipe; flushInput
    // needs it too, or it would hang on an empty queue.
    const int fd = ::open(nodePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno == EACCES || errno == EPERM ? HidOpenError::AccessDenied
                : errno == EBUSY                  ? HidOpenError::SharingViolation
                                                  : HidOpenError::Other;
        return nullptr;
    }
    int wake[2];
    // No device object owns the node yet, so a failure here has to close it by hand.
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(fd);
        error = HidOpenError::NoEvents;
        return nullptr;
    }
    error = HidOpenError::None;
    // From here on the device owns the node and both pipe ends.
    return std::make_unique<HidrawDevice>(fd, wake[0], wake[1], layout);
}

HidBus& platformHidBus()
{
    // Built on the first call with the default /sys and /dev folders, then shared by all callers.
    static HidrawBus instance;
    return instance;
}

}  // namespace KvCom
