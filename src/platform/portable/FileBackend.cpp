// Files over POSIX descriptors for the native build. Names are UTF-16 in the
// library and UTF-8 on disk. POSIX knows no share modes, so the exclusive
// write of the Windows build is not enforced here.
#include "platform/KvFile.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/Clock.h"
#include "platform/FileBackend.h"

namespace KvCom {

namespace {

// Returns a descriptor the caller has to close, or -1. Both opens and getLocalFileTime go through
// here, so an empty name or a folder fails in the same way for each of them.
int openRegularFile(const KvString& name, int flags, mode_t permissions = 0)
{
    if (name.empty())
        return -1;
    int fd;
    do {
        // A signal that interrupts the open is no failure, so the call is repeated. O_CLOEXEC
        // keeps the descriptor out of programs the process starts.
        fd = ::open(toUtf8(name).c_str(), flags | O_CLOEXEC, permissions);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    // Windows refuses to open a folder as a file; so does this build.
    struct stat info;
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

namespace FileBackend {

std::intptr_t open(const KvString& name, bool write)
{
    // Opening for writing creates the file or empties it at once, so the old content is gone
    // before the first write.
    int fd = write ? openRegularFile(name, O_WRONLY | O_CREAT | O_TRUNC, 0666) : openRegularFile(name, O_RDONLY);
    return fd < 0 ? invalidHandle : fd;
}

std::intptr_t openShared(const KvString& name)
{
    int fd = openRegularFile(name, O_RDONLY);
    return fd < 0 ? invalidHandle : fd;
}

bool rewind(std::intptr_t handle)
{
    // The next read or write starts at the first byte again; a handle that cannot seek, such as a
    // pipe, gives false.
    return ::lseek(static_cast<int>(handle), 0, SEEK_SET) == 0;
}

void close(std::intptr_t handle)
{
    ::close(static_cast<int>(handle));
}

long write(std::intptr_t handle, const std::uint8_t* data, std::size_t length)
{
    ssize_t n;
    do {
        // Only an interrupted call is repeated. A short count goes back as it is, so the caller
        // must send the rest; -1 means failure.
        n = ::write(static_cast<int>(handle), data, length);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

long read(std::intptr_t handle, std::uint8_t* buffer, std::size_t length)
{
    ssize_t n;
    do {
        // 0 means the end of the file, -1 an error; fewer bytes than asked for are no error.
        n = ::read(static_cast<int>(handle), buffer, length);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

bool size(std::intptr_t handle, std::uint64_t& bytes)
{
    struct stat info;
    // `bytes` keeps its old value when the result is false.
    if (::fstat(static_cast<int>(handle), &info) != 0 || info.st_size < 0)
        return false;
    bytes = static_cast<std::uint64_t>(info.st_size);
    return true;
}

bool remove(const KvString& name)
{
    return ::unlink(toUtf8(name).c_str()) == 0;
}

}  // namespace FileBackend

bool fileExists(const char16_t* path)
{
    if (!path || !*path)
        return false;
    struct stat info;
    // A folder counts as existing here, though openRegularFile refuses it.
    return ::stat(toUtf8(KvString(path)).c_str(), &info) == 0;
}

bool getLocalFileTime(const char16_t* path, SystemTime* time)
{
    if (!path || !time)
        return false;
    int fd = openRegularFile(KvString(path), O_RDONLY);
    if (fd < 0)
        return false;
    struct stat info;
    int rc = ::fstat(fd, &info);
    ::close(fd);
    if (rc != 0)
        return false;
    std::tm local{};
    if (!::localtime_r(&info.st_mtim.tv_sec, &local))
        return false;
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    time->year = static_cast<std::uint16_t>(local.tm_year + 1900);
    time->month = static_cast<std::uint16_t>(local.tm_mon + 1);
    time->dayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
    time->day = static_cast<std::uint16_t>(local.tm_mday);
    time->hour = static_cast<std::uint16_t>(local.tm_hour);
    time->minute = static_cast<std::uint16_t>(local.tm_min);
    time->second = static_cast<std::uint16_t>(local.tm_sec);
    // Nanoseconds are cut, not rounded: 987654321 gives 987.
    time->milliseconds = static_cast<std::uint16_t>(info.st_mtim.tv_nsec / 1000000);
    return true;
}

}  // namespace KvCom
