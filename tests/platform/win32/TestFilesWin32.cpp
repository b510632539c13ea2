/*
 * File helpers for the tests on Windows: names go to the wide-character calls as UTF-16, and the
 * two setters open a file that must already exist, change its write time or length, and close the
 * handle again. Any step that fails makes them return false.
 */
#include "../TestFiles.h"

#include <windows.h>

namespace KvTest {

std::filesystem::path toPath(const KvCom::KvString& name)
{
    // wchar_t has 16 bits on Windows, like char16_t, so the text is taken over unit by unit
    // without conversion.
    return std::filesystem::path(std::wstring(reinterpret_cast<const wchar_t*>(name.c_str()), name.size()));
}

KvCom::KvString fromPath(const std::filesystem::path& path)
{
    std::wstring text = path.wstring();
    return KvCom::KvString(reinterpret_cast<const char16_t*>(text.c_str()), text.size());
}

bool setLastWriteTimeUtc(const KvCom::KvString& name, const KvCom::SystemTime& utc)
{
    SYSTEMTIME s{};
    s.wYear = utc.year;
    s.wMonth = utc.month;
    s.wDay = utc.day;
    s.wHour = utc.hour;
    s.wMinute = utc.minute;
    s.wSecond = utc.second;
    s.wMilliseconds = utc.milliseconds;
    FILETIME written;
    // A date that does not exist, such as 30 February, fails here, before the file is opened.
    if (!SystemTimeToFileTime(&s, &written))
        return false;
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(name.c_str()), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    // The null pointers leave the creation and last access times unchanged.
    BOOL ok = SetFileTime(h, nullptr, nullptr, &written);
    CloseHandle(h);
    return ok != FALSE;
}

bool setFileLength(const KvCom::KvString& name, std::uint64_t length)
{
    // Share mode 0 asks for the file alone, so this fails while another handle has it open for
    // reading or writing.
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(name.c_str()), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(length);
    // SetEndOfFile cuts or extends the file at the current position, so the pointer has to be
    // moved first.
    BOOL ok = SetFilePointerEx(h, position, nullptr, FILE_BEGIN) && SetEndOfFile(h);
    CloseHandle(h);
    return ok != FALSE;
}

bool ansiCodePageIsWindows1252()
{
    return GetACP() == 1252;
}

}  // namespace KvTest
