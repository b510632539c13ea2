/*
 * Finds the COM ports present in the system and reads their port and service names. The source
 * takes a snapshot of the devices as a set, and callers then walk it by index from 0 until a
 * lookup fails. Each lookup goes back to the set by index, so names can be read in any order.
 */
#include "platform/ComPortType.h"

#include <windows.h>
#include <setupapi.h>


namespace KvCom {

namespace {

// {86E0D1E0-8089-11D0-9CE4-08003E301F73}, the COM port device interface class.
const GUID kComPortInterface = {0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};

class Win32ComDeviceSet final : public ComDeviceSet {
public:
    // Takes over the device list and destroys it at the end.
    explicit Win32ComDeviceSet(HDEVINFO devices) : set(devices) {}
    ~Win32ComDeviceSet() override { SetupDiDestroyDeviceInfoList(set); }

    bool device(std::size_t index) override { return info(index, current); }

    bool portName(std::size_t index, KvString& name) override
    {
        SP_DEVINFO_DATA data;
        if (!info(index, data))
            return false;
        // This call reports failure as INVALID_HANDLE_VALUE, not as a null key.
        HKEY key = SetupDiOpenDevRegKey(set, &data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            return false;
        wchar_t value[64] = {};
        DWORD type = 0;
        // One character is held back: 128 - 2 = 126 bytes, room for 63 characters.
        DWORD size = sizeof(value) - sizeof(wchar_t);
        LONG rc = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS || type != REG_SZ)
            return false;
        // A registry string may lack its terminator, and size counts bytes. "COM3" stored without
        // one gives 8, so value[4] becomes 0; a full 126 gives index 63, the last element.
        value[size / sizeof(wchar_t) < 63 ? size / sizeof(wchar_t) : 63] = 0;
        name.assign(reinterpret_cast<const char16_t*>(value));
        return true;
    }

    bool serviceName(std::size_t index, char16_t* buffer, std::size_t size) override
    {
        SP_DEVINFO_DATA data;
        if (!info(index, data))
            return false;
        DWORD type = 0;
        // The size comes in characters and the call wants bytes. A name that does not fit makes it
        // fail.
        return SetupDiGetDeviceRegistryPropertyW(set, &data, SPDRP_SERVICE, &type, reinterpret_cast<BYTE*>(buffer),
                                                 static_cast<DWORD>(size * sizeof(char16_t)), nullptr) != FALSE;
    }

private:
    bool info(std::size_t index, SP_DEVINFO_DATA& data)
    {
        data = {};
        // The call refuses a structure whose size is not filled in. It also fails for an index
        // past the last device, which ends a walk.
        data.cbSize = sizeof(data);
        return SetupDiEnumDeviceInfo(set, static_cast<DWORD>(index), &data) != FALSE;
    }

    HDEVINFO set;
    SP_DEVINFO_DATA current{};
};

class Win32ComDeviceSource final : public ComDeviceSource {
public:
    bool isNtPlatform() override
    {
        OSVERSIONINFOW version = {};
        version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        if (!GetVersionExW(&version))
            return false;
#pragma GCC diagnostic pop
        return version.dwPlatformId == VER_PLATFORM_WIN32_NT;
    }

    std::unique_ptr<ComDeviceSet> presentComPorts() override
    {
        HDEVINFO set = SetupDiGetClassDevsW(&kComPortInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (set == INVALID_HANDLE_VALUE)
            return nullptr;
        return std::make_unique<Win32ComDeviceSet>(set);
    }
};

}  // namespace

ComDeviceSource& platformComDeviceSource()
{
    static Win32ComDeviceSource instance;
    return instance;
}

}  // namespace KvCom
