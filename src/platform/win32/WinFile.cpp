/*
 * Wraps one Win32 file handle for sequential reading or writing, and adds two path queries that
 * need no open object. The constructor fixes the direction and opens the file; block and line
 * reads then advance the same system file position, so they can be mixed on one object. Members
 * report failure by throwing exceptions made by WinFileSupport, while the two free functions
 * return false. Erasing closes the handle and sets the flag that makes later member calls throw
 * and the destructor leave the handle alone.
 */
#include "platform/KvFile.h"

#include <windows.h>

#include "platform/Clock.h"
#include "platform/WinFileSupport.h"

namespace KvCom {

namespace {

const wchar_t* wide(const KvString& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }
const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
HANDLE osHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

WinFile::WinFile(const char16_t* name, int fileMode)
    : handle(reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)),
      mode(WinFileSupport::isWriteMode(fileMode) ? FileModeWrite : FileModeRead),
      fileName(WinFileSupport::nameWithoutQuotes(name)),
      erased(false)
{
    HANDLE h;
    // Writing creates the file or empties an existing one and shares it with nobody. Reading needs
    // an existing file and lets others read it meanwhile, but not write to it.
    if (mode == FileModeWrite)
        h = CreateFileW(wide(fileName), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    else
        h = CreateFileW(wide(fileName), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw WinFileSupport::openFailed(name, fileMode);
    handle = reinterpret_cast<std::intptr_t>(h);
}

WinFile::~WinFile()
{
    if (!erased)
        CloseHandle(osHandle(handle));
}

int WinFile::writeBuffer(const std::uint8_t* data, int length)
{
    if (erased)
        throw WinFileSupport::erased("writeBuffer", fileName);
    if (mode == FileModeRead)
        throw WinFileSupport::writeToReadOnly(fileName);
    // The length is settled before the pointer is looked at, so a null pointer with length 0
    // returns 0 instead of throwing.
    if (length <= 0)
        return 0;
    if (!data)
        throw WinFileSupport::writeFailed(fileName);
    DWORD written = 0;
    if (!WriteFile(osHandle(handle), data, static_cast<DWORD>(length), &written, nullptr))
        throw WinFileSupport::writeFailed(fileName);
    return static_cast<int>(written);
}

int WinFile::readBuffer(std::uint8_t* buffer, int length)
{
    if (erased)
        throw WinFileSupport::erased("readBuffer", fileName);
    if (mode == FileModeWrite)
        throw WinFileSupport::readFromWriteOnly(fileName);
    if (length <= 0)
        return 0;
    if (!buffer)
        throw WinFileSupport::readFailed("readBuffer", fileName);
    DWORD read = 0;
    if (!ReadFile(osHandle(handle), buffer, static_cast<DWORD>(length), &read, nullptr))
        throw WinFileSupport::readFailed("readBuffer", fileName);
    // 0 for a positive length means the end of the file; near the end the count can be smaller
    // than asked.
    return static_cast<int>(read);
}

int WinFile::getLine(std::uint8_t* buffer, int size)
{
    if (erased)
        throw WinFileSupport::erased("getLine", fileName);
    if (size <= 0)
        return 0;
    if (!buffer || mode == FileModeWrite)
        throw WinFileSupport::readFailed("getLine", fileName);
    int stored = 0;
    // Single-byte reads leave the file position right behind the newline, where the next call goes
    // on. With size 4, the text "abcdef" and a newline comes back as "abcd", then as "ef" with its
    // newline. No terminating zero is added, so only the returned count tells where the line ends.
    while (stored < size) {
        DWORD read = 0;
        if (!ReadFile(osHandle(handle), buffer + stored, 1, &read, nullptr))
            throw WinFileSupport::readFailed("getLine", fileName);
        if (read == 0)
            break;
        if (buffer[stored++] == '\n')
            break;
    }
    return stored;
}

std::uint32_t WinFile::getSize()
{
    if (erased)
        throw WinFileSupport::erased("getSize", fileName);
    LARGE_INTEGER size;
    // A size that does not fit 32 bits is refused rather than cut.
    if (!GetFileSizeEx(osHandle(handle), &size) || size.QuadPart < 0 || size.QuadPart > 0xFFFFFFFFLL)
        throw WinFileSupport::sizeFailed(fileName);
    return static_cast<std::uint32_t>(size.QuadPart);
}

int WinFile::erase()
{
    if (erased)
        throw WinFileSupport::erased("erase", fileName);
    // The handle was opened without delete sharing, so DeleteFileW can succeed only once it is
    // closed. The flag is set before the delete is tried: if that throws, the destructor must not
    // close the handle a second time.
    CloseHandle(osHandle(handle));
    erased = true;
    BOOL deleted = DeleteFileW(wide(fileName));
    if (!deleted)
        throw WinFileSupport::deleteFailed(fileName);
    return deleted;
}

bool fileExists(const char16_t* path)
{
    if (!path || !*path)
        return false;
    WIN32_FIND_DATAW found;
    // Looks the name up in its directory without opening the file, so one that another process
    // holds exclusively is still found.
    HANDLE search = FindFirstFileW(wide(path), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return true;
}

bool getLocalFileTime(const char16_t* path, SystemTime* time)
{
    if (!path || !time)
        return false;
    HANDLE h = CreateFileW(wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    FILETIME written;
    BOOL ok = GetFileTime(h, nullptr, nullptr, &written);
    CloseHandle(h);
    SYSTEMTIME utc, local;
    // Converted by the time zone rule of that date, not today's offset, so a
    // summer file read in winter keeps its summer hour.
    if (!ok || !FileTimeToSystemTime(&written, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return false;
    // Reached only when every step succeeded; after a false return the caller's structure is
    // unchanged.
    time->year = local.wYear;
    time->month = local.wMonth;
    time->dayOfWeek = local.wDayOfWeek;
    time->day = local.wDay;
    time->hour = local.wHour;
    time->minute = local.wMinute;
    time->second = local.wSecond;
    time->milliseconds = local.wMilliseconds;
    return true;
}

}  // namespace KvCom
