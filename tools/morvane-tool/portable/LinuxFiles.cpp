/*
 * Answers questions about local files and opens, removes or renames them through POSIX and stdio
 * calls. Failures come back as false, 0, a null pointer or a text made from errno, not as
 * exceptions. Symbolic links are followed by the stat checks, so a link counts as what it points
 * to.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ToolFiles.h"

namespace KvTool {

std::vector<std::string> commandArguments(int argc, char** argv)
{
    // With argc 0 there is no program name to skip, and the result is empty.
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

// 0 can mean an empty file or a failed stat.
std::uint64_t localFileSize(const std::string& path)
{
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

std::string localReadProblem(const std::string& path)
{
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0)
        return fileErrorText(errno);
    // Tested separately because a directory can pass the access check below.
    if (S_ISDIR(info.st_mode))
        return fileErrorText(EISDIR);
    if (::access(path.c_str(), R_OK) != 0)
        return fileErrorText(errno);
    return {};
}

std::string localWriteProblem(const std::string& path)
{
    // Tries a real open, which creates a missing file and empties an existing one.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return fileErrorText(errno);
    std::fclose(out);
    return {};
}

std::FILE* openLocalForReading(const std::string& path)
{
    // The caller tests for null and closes the file.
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
    // On Linux an existing target is replaced, but a move to another file system fails.
    return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace KvTool
