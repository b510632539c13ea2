#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "ToolFiles.h"

namespace KvTool {

namespace {

// The C library's words for errno, as a message goes on: in small letters.
std::string causeOf(int error)
{
    if (error == ENOENT)
        return "no such file or folder";
    if (error == EACCES || error == EPERM)
        return "permission denied";
    if (error == EISDIR)
        return "is a directory, not a file";
    std::string text = std::strerror(error);
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

}  // namespace

std::vector<std::string> commandArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool localFileExists(const std::string& path)
{
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isLocalDirectory(const std::string& path)
{
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::uint64_t localFileSize(const std::string& path)
{
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

std::string localReadProblem(const std::string& path)
{
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0)
        return causeOf(errno);
    if (S_ISDIR(info.st_mode))
        return causeOf(EISDIR);
    if (::access(path.c_str(), R_OK) != 0)
        return causeOf(errno);
    return {};
}

std::string localWriteProblem(const std::string& path)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return causeOf(errno);
    std::fclose(out);
    return {};
}

std::FILE* openLocalForReading(const std::string& path)
{
    return std::fopen(path.c_str(), "rb");
}

std::FILE* openLocalForWriting(const std::string& path)
{
    return std::fopen(path.c_str(), "wb");
}

bool removeLocalFile(const std::string& path)
{
    return std::remove(path.c_str()) == 0;
}

bool renameLocalFile(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace KvTool
