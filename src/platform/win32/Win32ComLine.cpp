/*
 * Opens COM ports and drives them with blocking calls. The port system turns a path into a line
 * object that owns the handle until it is destroyed. Settings and timeouts are changed by reading
 * the driver's current block, altering it and writing it back, and the result tells which of the
 * two steps failed. Reads and writes then run under the timeouts set last.
 */
#include "platform/win32/Win32ComLine.h"

#include "platform/ComLine.h"

namespace KvCom {

void fillLineSettings(DCB& settings, int baudRate, int parityCode, int dataBits, int stopBitCode)
{
    settings.BaudRate = static_cast<DWORD>(baudRate);
    // Windows supports binary mode only.
    settings.fBinary = TRUE;
    // No handshake, by wire or by character, holds back the output, and with fOutX, fInX and fNull
    // off every byte value, zero included, passes as data.
    settings.fOutxCtsFlow = FALSE;
    settings.fOutxDsrFlow = FALSE;
    // DTR, and RTS below, are switched off when the settings are applied and stay off.
    settings.fDtrControl = DTR_CONTROL_DISABLE;
    settings.fDsrSensitivity = FALSE;
    settings.fTXContinueOnXoff = TRUE;
    settings.fOutX = FALSE;
    settings.fInX = FALSE;
    settings.fNull = FALSE;
    settings.fRtsControl = RTS_CONTROL_DISABLE;
    // Reads and writes go on after a parity or framing error; otherwise they would all fail until
    // the error was cleared by takeErrors().
    settings.fAbortOnError = FALSE;
    settings.XonLim = 0;
    settings.XoffLim = 0;
    settings.ByteSize = static_cast<BYTE>(dataBits);
    switch (parityCode) {
    case kOddParity: settings.Parity = ODDPARITY; break;
    case kEvenParity: settings.Parity = EVENPARITY; break;
    case kNoParity: settings.Parity = NOPARITY; break;
    case kMarkParity: settings.Parity = MARKPARITY; break;
    case kSpaceParity: settings.Parity = SPACEPARITY; break;
    // An unknown code keeps the parity already in the block; the stop bits below work the same
    // way.
    default: break;
    }
    switch (stopBitCode) {
    case kOneStopBit: settings.StopBits = ONESTOPBIT; break;
    case kTwoStopBits: settings.StopBits = TWOSTOPBITS; break;
    case kOneAndAHalfStopBits: settings.StopBits = ONE5STOPBITS; break;
    default: break;
    }
}

namespace {

class Win32ComLine final : public ComLine {
public:
    explicit Win32ComLine(HANDLE line) : handle(line) {}
    // A failure to close is of no use to anyone.
    ~Win32ComLine() override { CloseHandle(handle); }

    ComSetupResult setLineSettings(int baudRate, int parityCode, int dataBits, int stopBitCode) override
    {
        DCB settings = {};
        settings.DCBlength = sizeof(settings);
        // Read first, so that the fields fillLineSettings() does not touch go back with the
        // driver's own values.
        if (!GetCommState(handle, &settings))
            return ComSetupResult::ReadFailed;
        fillLineSettings(settings, baudRate, parityCode, dataBits, stopBitCode);
        return SetCommState(handle, &settings) ? ComSetupResult::Done : ComSetupResult::WriteFailed;
    }

    ComSetupResult setTimeouts(const ComTimeouts& timeouts) override
    {
        COMMTIMEOUTS current = {};
        if (!GetCommTimeouts(handle, &current))
            return ComSetupResult::ReadFailed;
        current.ReadIntervalTimeout = timeouts.readInterval;
        current.ReadTotalTimeoutMultiplier = timeouts.readTotalMultiplier;
        current.ReadTotalTimeoutConstant = timeouts.readTotalConstant;
        current.WriteTotalTimeoutMultiplier = timeouts.writeTotalMultiplier;
        current.WriteTotalTimeoutConstant = timeouts.writeTotalConstant;
        return SetCommTimeouts(handle, &current) ? ComSetupResult::Done : ComSetupResult::WriteFailed;
    }

    ComSetupResult setBaudRate(int baudRate) override
    {
        DCB settings = {};
        settings.DCBlength = sizeof(settings);
        if (!GetCommState(handle, &settings))
            return ComSetupResult::ReadFailed;
        // At the same rate the driver is left alone, and the caller can tell this from a change
        // that was made.
        if (settings.BaudRate == static_cast<DWORD>(baudRate))
            return ComSetupResult::Unchanged;
        settings.BaudRate = static_cast<DWORD>(baudRate);
        return SetCommState(handle, &settings) ? ComSetupResult::Done : ComSetupResult::WriteFailed;
    }

    bool write(const std::uint8_t* data, unsigned length, unsigned& written) override
    {
        DWORD count = 0;
        BOOL ok = WriteFile(handle, data, length, &count, nullptr);
        written = count;
        return ok != FALSE;
    }

    bool read(std::uint8_t* buffer, unsigned length, unsigned& got) override
    {
        DWORD count = 0;
        BOOL ok = ReadFile(handle, buffer, length, &count, nullptr);
        // A read that runs into its timeout still succeeds, with fewer bytes than asked for or
        // none, so callers must look at got and not only at the result.
        got = count;
        return ok != FALSE;
    }

    bool takeErrors(std::uint32_t& mask) override
    {
        DWORD errors = 0;
        // The call also clears the driver's error flags, so an error is reported once. When it
        // fails, mask keeps its old value.
        if (!ClearCommError(handle, &errors, nullptr))
            return false;
        mask = errors;
        return true;
    }

    // Drops the bytes waiting in both driver buffers, but does not abort a read or write under
    // way.
    void purge() override { PurgeComm(handle, PURGE_TXCLEAR | PURGE_RXCLEAR); }

private:
    HANDLE handle;
};

class Win32ComPortSystem final : public ComPortSystem {
public:
    std::unique_ptr<ComLine> open(const char16_t* path, ComOpenError& error) override
    {
        // A COM port cannot be shared, so the share mode must be 0. Without the overlapped flag
        // each call blocks until it is done or times out.
        HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            // A port that another program has open is refused with this code.
            error = GetLastError() == ERROR_ACCESS_DENIED ? ComOpenError::AccessDenied : ComOpenError::Other;
            return nullptr;
        }
        error = ComOpenError::None;
        return std::make_unique<Win32ComLine>(handle);
    }
};

}  // namespace

ComPortSystem& platformComPortSystem()
{
    static Win32ComPortSystem instance;
    return instance;
}

}  // namespace KvCom
