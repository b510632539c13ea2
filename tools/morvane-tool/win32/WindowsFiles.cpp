/*
 * Widens UTF-8 paths to UTF-16 for the wide Windows and C runtime calls, and turns the command
 * line from UTF-16 into UTF-8, so a name typed by the user survives both steps. The two problem
 * functions try the path and return an empty text on success. The others report failure through
 * false, zero or a null stream.
 */
#include <windows.h>
#include <shellapi.h>

#include <cerrno>

#include "ToolFiles.h"
#include "platform/Text.h"

namespace KvTool {

namespace {

std::wstring wide(const std::string& utf8)
{
    KvCom::KvString text = KvCom::fromUtf8(utf8);
    return std::wstring(reinterpret_cast<const wchar_t*>(text.c_str()), text.size());
}

}  // namespace

std::vector<std::string> commandArguments(int argc, char** argv)
{
    int count = 0;
    LPWSTR* wideArguments = CommandLineToArgvW(GetCommandLineW(), &count);
    // The narrow argv serves only when the split fails. With argc 0 there is no program name to
    // skip and the list stays empty.
    if (!wideArguments)
        return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(KvCom::toUtf8(reinterpret_cast<const char16_t*>(wideArguments[i])));
    LocalFree(wideArguments);
    return arguments;
}

bool localFileExists(const std::string& path)
{
    DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool isLocalDirectory(const std::string& path)
{
    DWORD attributes = GetFileAttributesW(wide(path).c_str());
    // INVALID_FILE_ATTRIBUTES has the directory bit set too, so without the first test a missing
    // path would pass for a directory.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::uint64_t localFileSize(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data))
        return 0;
    // The high half counts units of 4 GiB: high 1 and low 5 give 4294967301 bytes.
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::string localReadProblem(const std::string& path)
{
    // Opening a directory would fail with a permission error, so it is sorted out first to get the
    // fitting text.
    if (isLocalDirectory(path))
        return fileErrorText(EISDIR);
    std::FILE* in = openLocalForReading(path);
    if (!in)
        return fileErrorText(errno);
    std::fclose(in);
    return {};
}

std::string localWriteProblem(const std::string& path)
{
    std::FILE* out = _wfopen(wide(path).c_str(), L"wb");
    if (!out)
        return fileErrorText(errno);
    std::fclose(out);
    return {};
}

std::FILE* openLocalForReading(const std::string& path)
{
    return _wfopen(wide(path).c_str(), L"rb");
}

std::FILE* openLocalForWriting(const std::string& path)
{
    return _wfopen(wide(path).c_str(), L"wb");
}

bool removeLocalFile(const std::string& path)
{
    return DeleteFileW(wide(path).c_str()) != 0;
}

bool renameLocalFile(const std::string& from, const std::string& to)
{
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace KvTool
