#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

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

bool localPathExists(const std::string& path)
{
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0;
}

std::string createPartFile(const std::string& path, std::string& problem)
{
    const std::size_t cut = path.find_last_of('/');
    const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    const std::string leaf = cut == std::string::npos ? path : path.substr(cut + 1);
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string candidate = partFileCandidate(folder, leaf, static_cast<unsigned>(random()));
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST) {
            problem = fileErrorText(errno);
            return {};
        }
    }
    problem = "no free name for the partial file";
    return {};
}

bool placeLocalFile(const std::string& from, const std::string& to, bool replace)
{
    if (replace)
        return std::rename(from.c_str(), to.c_str()) == 0;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without that flag: a second name is made only where
    // there is none.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

}  // namespace KvTool
