// Files over Windows handles.
#include "platform/KvFile.h"

#include <windows.h>

#include "platform/Clock.h"
#include "platform/FileBackend.h"

namespace KvCom {

namespace {

// wchar_t has 16 bits on Windows, as char16_t has, so the text is viewed in place and not copied.
// A pointer taken from a KvString holds only while that string lives unchanged.
const wchar_t* wide(const KvString& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }
const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
HANDLE osHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

namespace FileBackend {

// Writing takes the file for itself (share mode 0) and creates it or empties the one that is
// there. Reading needs an existing file and lets others read it, but not write.
std::intptr_t open(const KvString& name, bool write)
{
    HANDLE h = write ? CreateFileW(wide(name), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
                     : CreateFileW(wide(name), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    // A failed open comes back as INVALID_HANDLE_VALUE, which is -1 here and not 0.
    return reinterpret_cast<std::intptr_t>(h);
}

std::intptr_t openShared(const KvString& name)
{
    // Sharing writes as well lets this succeed beside a handle that is open for writing, where
    // open() would be refused. That handle must share reading in turn, which one from open() for
    // writing does not.
    HANDLE h = CreateFileW(wide(name), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    return reinterpret_cast<std::intptr_t>(h);
}

bool rewind(std::intptr_t handle)
{
    LARGE_INTEGER start{};
    return SetFilePointerEx(osHandle(handle), start, nullptr, FILE_BEGIN) != FALSE;
}

void close(std::intptr_t handle)
{
    CloseHandle(osHandle(handle));
}

long write(std::intptr_t handle, const std::uint8_t* data, std::size_t length)
{
    DWORD written = 0;
    if (!WriteFile(osHandle(handle), data, static_cast<DWORD>(length), &written, nullptr))
        return -1;
    return static_cast<long>(written);
}

long read(std::intptr_t handle, std::uint8_t* buffer, std::size_t length)
{
    // At the end of the file the call succeeds with 0 bytes, so 0 means the end and -1 an error.
    DWORD read = 0;
    if (!ReadFile(osHandle(handle), buffer, static_cast<DWORD>(length), &read, nullptr))
        return -1;
    return static_cast<long>(read);
}

bool size(std::intptr_t handle, std::uint64_t& bytes)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(osHandle(handle), &size) || size.QuadPart < 0)
        return false;
    bytes = static_cast<std::uint64_t>(size.QuadPart);
    return true;
}

bool remove(const KvString& name)
{
    return DeleteFileW(wide(name)) != FALSE;
}

}  // namespace FileBackend

bool fileExists(const char16_t* path)
{
    if (!path || !*path)
        return false;
    WIN32_FIND_DATAW found;
    // The name is looked up without opening the file, so one that another program holds
    // exclusively still counts, and so does a directory.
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
    // Only the last-write time is asked for. The handle is closed before the result is checked, so
    // no path leaves it open.
    BOOL ok = GetFileTime(h, nullptr, nullptr, &written);
    CloseHandle(h);
    SYSTEMTIME utc, local;
    // Converted by the time zone rule of that date, not today's offset, so a
    // summer file read in winter keeps its summer hour.
    if (!ok || !FileTimeToSystemTime(&written, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return false;
    // Reached only when every conversion worked: on failure the caller's time is left as it was.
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
