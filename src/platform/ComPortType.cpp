#include "platform/ComPortType.h"

namespace KvCom {

namespace {

// The service name property holds at most 255 characters and its terminator.
constexpr std::size_t kServiceNameSize = 256;
constexpr std::size_t kListCopySize = 512;

}  // namespace

bool serviceNameInList(const char16_t* name, const char16_t* list)
{
    if (!name || !list || !*list)
        return false;
    char16_t copy[kListCopySize];
    copyText(copy, kListCopySize, KvStringView(list));
    KvStringView rest(copy);
    KvStringView wanted(name);
    for (;;) {
        std::size_t cut = rest.find(u';');
        if (rest.substr(0, cut) == wanted)
            return true;
        if (cut == KvStringView::npos)
            return false;
        rest.remove_prefix(cut + 1);
    }
}

int readPortNameNumber(ComDeviceSet& devices, std::size_t index)
{
    KvString name;
    if (!devices.portName(index, name) || name.size() < 3)
        return 0;
    // Decimal value of what follows "COM", read like the C library reads a
    // number: optional sign, digits up to the first other character.
    std::size_t i = 3;
    bool negative = false;
    if (i < name.size() && (name[i] == u'-' || name[i] == u'+'))
        negative = name[i++] == u'-';
    long value = 0;
    for (; i < name.size() && name[i] >= u'0' && name[i] <= u'9'; ++i) {
        value = value * 10 + (name[i] - u'0');
        if (value > 0x7FFFFFFF)
            return 0;
    }
    return static_cast<int>(negative ? -value : value);
}

bool getServiceName(ComDeviceSet& devices, std::size_t index, char16_t* buffer, std::size_t size)
{
    if (!buffer || size == 0)
        return false;
    buffer[0] = 0;
    if (!devices.serviceName(index, buffer, size))
        return false;
    buffer[size - 1] = 0;
    return true;
}

PortType getComPortType(int portNumber)
{
    ComDeviceSource& source = comDeviceSource();
    if (!source.isNtPlatform())
        return PortType::Other;
    std::unique_ptr<ComDeviceSet> devices = source.presentComPorts();
    if (!devices)
        return PortType::Other;
    PortType result = PortType::Other;
    // Several devices may claim the number; the last one that names a known
    // service decides.
    for (std::size_t i = 0; devices->device(i); ++i) {
        if (readPortNameNumber(*devices, i) != portNumber)
            continue;
        char16_t service[kServiceNameSize];
        if (!getServiceName(*devices, i, service, kServiceNameSize))
            continue;
        if (serviceNameInList(service, kNativeServiceList))
            result = PortType::Native;
        else if (serviceNameInList(service, kUsbAdapterServiceList))
            result = PortType::UsbAdapter;
        else if (serviceNameInList(service, kBluetoothServiceList))
            result = PortType::Bluetooth;
    }
    return result;
}

}  // namespace KvCom
