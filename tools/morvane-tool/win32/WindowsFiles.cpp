#include <windows.h>
#include <shellapi.h>

#include <cerrno>
#include <cstdio>
#include <random>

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

bool localPathExists(const std::string& path)
{
    return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string createPartFile(const std::string& path, std::string& problem)
{
    std::size_t cut = path.find_last_of("/\\");
    // "C:book.brl" is in the current folder of drive C.
    if (cut == std::string::npos && path.size() >= 2 && path[1] == ':')
        cut = 1;
    const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    const std::string leaf = cut == std::string::npos ? path : path.substr(cut + 1);
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string candidate = partFileCandidate(folder, leaf, static_cast<unsigned>(random()));
        HANDLE file = CreateFileW(wide(candidate).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return candidate;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
            continue;
        problem = error == ERROR_ACCESS_DENIED                                   ? fileErrorText(EACCES)
                  : error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ? fileErrorText(ENOENT)
                                                                                  : fileErrorText(EIO);
        return {};
    }
    problem = "no free name for the partial file";
    return {};
}

bool placeLocalFile(const std::string& from, const std::string& to, bool replace)
{
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0) != 0;
}

}  // namespace KvTool
