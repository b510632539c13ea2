/*
 * Lists the HID devices present and exchanges reports with an opened one by overlapped I/O. The
 * bus finds the paths, and opening one yields a device object that owns the file handle, a stop
 * event and a read event. Writes finish or are cancelled within one call, while a read may stay
 * pending from one call to the next. Setting the stop event ends the waits of both.
 */
#include "platform/HidIo.h"

#include <windows.h>
#include <setupapi.h>
extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}

#include <vector>

namespace KvCom {

namespace {

// Cancels one overlapped operation, whichever thread started it, and waits
// until it is over, so that its buffer and event may go.
void cancelAndFinish(HANDLE device, OVERLAPPED& overlapped)
{
    CancelIoEx(device, &overlapped);
    DWORD ignored = 0;
    // Cancelling is only a request: until the operation is over the system may still write to the
    // buffer and to the OVERLAPPED, which for a write lives on the caller's stack. Hence the wait
    // (TRUE).
    GetOverlappedResult(device, &overlapped, &ignored, TRUE);
}

class Win32HidDevice final : public HidDevice {
public:
    Win32HidDevice(HANDLE file, HANDLE stop, HANDLE read)
        : device(file), stopEvent(stop), readEvent(read)
    {
    }

    ~Win32HidDevice() override
    {
        CloseHandle(readEvent);
        CloseHandle(stopEvent);
        CloseHandle(device);
    }

    bool getCapabilities(HidCapabilities& capabilities) override
    {
        PHIDP_PREPARSED_DATA preparsed = nullptr;
        if (!HidD_GetPreparsedData(device, &preparsed))
            return false;
        HIDP_CAPS caps = {};
        NTSTATUS status = HidP_GetCaps(preparsed, &caps);
        // Freed before the status is checked, so both outcomes release it.
        HidD_FreePreparsedData(preparsed);
        if (status != HIDP_STATUS_SUCCESS)
            return false;
        // Both lengths count the report ID byte in front: a device with 64-byte reports shows 65.
        capabilities.inputReportLength = caps.InputReportByteLength;
        capabilities.outputReportLength = caps.OutputReportByteLength;
        return true;
    }

    void setInputBufferCount(unsigned count) override { HidD_SetNumInputBuffers(device, count); }

    HidWriteOutcome writeReport(const std::uint8_t* report, unsigned length, std::uint32_t timeoutMs,
                                unsigned& written) override
    {
        written = 0;
        // Each write has an event of its own, so that its completion cannot be mistaken for that
        // of a pending read.
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!event)
            return HidWriteOutcome::EventFailed;
        OVERLAPPED writing = {};
        writing.hEvent = event;
        DWORD count = 0;
        HidWriteOutcome outcome = HidWriteOutcome::Completed;
        // Even an overlapped write may finish at once; only ERROR_IO_PENDING means that there is
        // something to wait for.
        if (WriteFile(device, report, length, &count, &writing)) {
            written = count;
        } else if (GetLastError() != ERROR_IO_PENDING) {
            outcome = HidWriteOutcome::StartFailed;
        } else {
            // When both events are set the lower index is reported, so a stop wins over a finished
            // write.
            HANDLE waitOn[] = {stopEvent, event};
            DWORD woken = WaitForMultipleObjects(2, waitOn, FALSE, timeoutMs);
            if (woken == WAIT_OBJECT_0) {
                cancelAndFinish(device, writing);
                outcome = HidWriteOutcome::Stopped;
            } else if (woken == WAIT_OBJECT_0 + 1) {
                if (GetOverlappedResult(device, &writing, &count, FALSE)) {
                    written = count;
                } else {
                    DWORD errors = 0;
                    ClearCommError(device, &errors, nullptr);
                    outcome = HidWriteOutcome::ResultFailed;
                }
            } else {
                // Reached on a timeout and on a failed wait alike. The write must be over before
                // its event is closed below, and written stays 0.
                cancelAndFinish(device, writing);
                outcome = HidWriteOutcome::TimedOut;
            }
        }
        CloseHandle(event);
        return outcome;
    }

    // Works in steps over several calls. The first starts a read and, if it does not finish at
    // once, returns Nothing without waiting; the next waits up to timeoutMs for it. The system
    // fills the buffer of the call that started the read, so the caller must keep that buffer
    // alive and pass the same one until the read is collected.
    HidReadOutcome readReport(std::uint8_t* buffer, unsigned length, std::uint32_t timeoutMs,
                              unsigned& count) override
    {
        count = 0;
        if (!pending) {
            ResetEvent(readEvent);
            overlapped = {};
            overlapped.hEvent = readEvent;
            DWORD got = 0;
            if (ReadFile(device, buffer, length, &got, &overlapped)) {
                count = got;
                return got ? HidReadOutcome::Report : HidReadOutcome::Nothing;
            }
            if (GetLastError() == ERROR_IO_PENDING) {
                pending = true;
                return HidReadOutcome::Nothing;
            }
            CancelIo(device);
            if (WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0)
                return HidReadOutcome::Stopped;
            // A device that went away fails every read at once; pausing on
            // the stop event keeps the reader from spinning until the port closes.
            if (WaitForSingleObject(stopEvent, kFailedReadPauseMs) == WAIT_OBJECT_0)
                return HidReadOutcome::Stopped;
            return HidReadOutcome::Nothing;
        }
        HANDLE waitOn[] = {stopEvent, readEvent};
        DWORD woken = WaitForMultipleObjects(2, waitOn, FALSE, timeoutMs);
        if (woken == WAIT_OBJECT_0) {
            // The read must be over before Stopped is returned, since the caller may then drop the
            // buffer.
            cancelAndFinish(device, overlapped);
            pending = false;
            return HidReadOutcome::Stopped;
        }
        if (woken == WAIT_OBJECT_0 + 1) {
            pending = false;
            DWORD got = 0;
            // A cancelled or empty read ends here as Nothing, and with pending cleared the next
            // call starts a new one.
            if (GetOverlappedResult(device, &overlapped, &got, FALSE) && got) {
                count = got;
                return HidReadOutcome::Report;
            }
            return HidReadOutcome::Nothing;
        }
        // The read stays pending. A report that arrives just before the cancel completes normally,
        // so the next call still delivers it.
        if (woken == WAIT_TIMEOUT)
            // The cancelled read signals its event and is collected next time.
            CancelIoEx(device, &overlapped);
        return HidReadOutcome::Nothing;
    }

    bool setOutputReport(const std::uint8_t* report, unsigned length) override
    {
        // Waits for neither the stop event nor a timeout of ours. The call takes a non-const
        // pointer, hence the cast.
        return HidD_SetOutputReport(device, const_cast<std::uint8_t*>(report), length) != FALSE;
    }

    void flushInput() override { HidD_FlushQueue(device); }
    // Reaches only operations started by the calling thread.
    void cancelIo() override { CancelIo(device); }
    // May be called from any thread. The event is manual-reset and nothing resets it, so the
    // device stays stopped and later waits end at once.
    void stop() override { SetEvent(stopEvent); }

private:
    static constexpr DWORD kFailedReadPauseMs = 100;

    HANDLE device;
    HANDLE stopEvent;
    HANDLE readEvent;
    OVERLAPPED overlapped = {};
    bool pending = false;
};

class Win32HidBus final : public HidBus {
public:
    std::unique_ptr<HidDevice> open(const char16_t* path, HidOpenError& error) override
    {
        error = HidOpenError::None;
        HANDLE stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE readEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // One of the two may have been made, so each is closed on its own.
        if (!stopEvent || !readEvent) {
            if (stopEvent)
                CloseHandle(stopEvent);
            if (readEvent)
                CloseHandle(readEvent);
            error = HidOpenError::NoEvents;
            return nullptr;
        }
        // Share mode 0 takes the device exclusively, and the overlapped flag is what lets reads
        // and writes be waited for together with the stop event.
        HANDLE device = CreateFileW(reinterpret_cast<const wchar_t*>(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (device == INVALID_HANDLE_VALUE) {
            // Taken before the handles are closed, as those calls may change the last error.
            DWORD code = GetLastError();
            CloseHandle(stopEvent);
            CloseHandle(readEvent);
            error = code == ERROR_ACCESS_DENIED        ? HidOpenError::AccessDenied
                    : code == ERROR_SHARING_VIOLATION ? HidOpenError::SharingViolation
                                                      : HidOpenError::Other;
            return nullptr;
        }
        // From here the device object owns all three handles.
        return std::make_unique<Win32HidDevice>(device, stopEvent, readEvent);
    }

    std::vector<KvString> interfacePaths() override
    {
        std::vector<KvString> paths;
        GUID hidClass;
        HidD_GetHidGuid(&hidClass);
        HDEVINFO set = SetupDiGetClassDevsW(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (set == INVALID_HANDLE_VALUE)
            return paths;
        SP_DEVICE_INTERFACE_DATA item = {};
        item.cbSize = sizeof(item);
        for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &hidClass, index, &item); ++index) {
            DWORD size = 0;
            // Asks for the size alone, so the expected result is a failure with
            // ERROR_INSUFFICIENT_BUFFER. An interface that answers otherwise is skipped and the
            // walk goes on.
            if (SetupDiGetDeviceInterfaceDetailW(set, &item, nullptr, 0, &size, nullptr) ||
                GetLastError() != ERROR_INSUFFICIENT_BUFFER || size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
                continue;
            // The spare zeroed character keeps the path terminated.
            std::vector<std::uint8_t> storage(size + sizeof(wchar_t), 0);
            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
            // Must be the size of the fixed structure, not of the whole buffer, or the call fails.
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
            if (SetupDiGetDeviceInterfaceDetailW(set, &item, detail, size, nullptr, nullptr))
                paths.emplace_back(reinterpret_cast<const char16_t*>(detail->DevicePath));
        }
        SetupDiDestroyDeviceInfoList(set);
        return paths;
    }
};

}  // namespace

HidBus& platformHidBus()
{
    static Win32HidBus instance;
    return instance;
}

}  // namespace KvCom
