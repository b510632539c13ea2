// The file wrapper over POSIX files for the native build. Names are UTF-16 in
// the library and UTF-8 on disk. POSIX knows no share modes, so the exclusive
// write of the Windows build is not enforced here.
#include "platform/KvFile.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/Clock.h"
#include "platform/WinFileSupport.h"

namespace KvCom {

namespace {

// Returns a descriptor that the caller has to close, or -1. permissions counts only when flags
// hold O_CREAT.
int openRegularFile(const KvString& name, int flags, mode_t permissions = 0)
{
    if (name.empty())
        return -1;
    int fd;
    do {
        fd = ::open(toUtf8(name).c_str(), flags | O_CLOEXEC, permissions);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    // Windows refuses to open a folder as a file; so does this build.
    struct stat info;
    // open() succeeds on a folder when only reading is asked for, so the type has to be checked on
    // the descriptor.
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads until length bytes are stored or the end of the file; -1 on failure.
long readFully(int fd, std::uint8_t* buffer, std::size_t length)
{
    // read() may deliver less than asked before the end of the file, so only a result of 0 counts
    // as the end.
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::read(fd, buffer + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

}  // namespace

WinFile::WinFile(const char16_t* name, int fileMode)
    : handle(-1),
      mode(WinFileSupport::isWriteMode(fileMode) ? FileModeWrite : FileModeRead),
      fileName(WinFileSupport::nameWithoutQuotes(name)),
      erased(false)
{
    // Writing creates the file or empties an existing one right here, before the first
    // writeBuffer(). A mode that is not a write mode has become reading above.
    int fd = mode == FileModeWrite ? openRegularFile(fileName, O_WRONLY | O_CREAT | O_TRUNC, 0666)
                                   : openRegularFile(fileName, O_RDONLY);
    if (fd < 0)
        throw WinFileSupport::openFailed(name, fileMode);
    handle = fd;
}

WinFile::~WinFile()
{
    // erase() has closed the handle already; closing it again could hit another file opened since
    // under the same number.
    if (!erased)
        ::close(static_cast<int>(handle));
}

int WinFile::writeBuffer(const std::uint8_t* data, int length)
{
    if (erased)
        throw WinFileSupport::erased("writeBuffer", fileName);
    if (mode == FileModeRead)
        throw WinFileSupport::writeToReadOnly(fileName);
    if (length <= 0)
        return 0;
    if (!data)
        throw WinFileSupport::writeFailed(fileName);
    int done = 0;
    while (done < length) {
        ssize_t n = ::write(static_cast<int>(handle), data + done, static_cast<std::size_t>(length - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as failure too, as it could otherwise keep the loop going for ever;
        // a short write goes on with the rest.
        if (n <= 0)
            throw WinFileSupport::writeFailed(fileName);
        done += static_cast<int>(n);
    }
    return done;
}

// A count below length means the end of the file was reached. An error throws even if some bytes
// were read before it, and the count is then lost.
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
    long n = readFully(static_cast<int>(handle), buffer, static_cast<std::size_t>(length));
    if (n < 0)
        throw WinFileSupport::readFailed("readBuffer", fileName);
    return static_cast<int>(n);
}

// Stores the line with its '\n' and adds no terminating zero. From "ab\ncd" with size 8 the calls
// return 3, 2 and then 0; with size 2 the first returns 2 and the next one only the '\n'.
int WinFile::getLine(std::uint8_t* buffer, int size)
{
    if (erased)
        throw WinFileSupport::erased("getLine", fileName);
    if (size <= 0)
        return 0;
    if (!buffer || mode == FileModeWrite)
        throw WinFileSupport::readFailed("getLine", fileName);
    int stored = 0;
    while (stored < size) {
        // One byte at a time keeps the file position right behind the line, where the next
        // getLine() or readBuffer() goes on.
        long n = readFully(static_cast<int>(handle), buffer + stored, 1);
        if (n < 0)
            throw WinFileSupport::readFailed("getLine", fileName);
        if (n == 0)
            break;
        if (buffer[stored++] == '\n')
            break;
    }
    return stored;
}

// Works in both modes. A size of 4294967295 is still returned, 4294967296 throws.
std::uint32_t WinFile::getSize()
{
    if (erased)
        throw WinFileSupport::erased("getSize", fileName);
    struct stat info;
    // A size that does not fit 32 bits is refused rather than cut.
    if (::fstat(static_cast<int>(handle), &info) != 0 || info.st_size < 0 ||
        static_cast<unsigned long long>(info.st_size) > 0xFFFFFFFFull)
        throw WinFileSupport::sizeFailed(fileName);
    return static_cast<std::uint32_t>(info.st_size);
}

int WinFile::erase()
{
    if (erased)
        throw WinFileSupport::erased("erase", fileName);
    ::close(static_cast<int>(handle));
    // Set before unlink(), since the handle is closed whatever happens next: if the delete fails
    // and throws, the destructor must not close it again, and later calls are refused.
    erased = true;
    if (::unlink(toUtf8(fileName).c_str()) != 0)
        throw WinFileSupport::deleteFailed(fileName);
    return 1;
}

// True for folders as well. A link counts by its target, so a dangling one gives false.
bool fileExists(const char16_t* path)
{
    if (!path || !*path)
        return false;
    struct stat info;
    return ::stat(toUtf8(KvString(path)).c_str(), &info) == 0;
}

// Gives the last modification in local time and writes to time only on success. Going through
// openRegularFile() makes it fail for folders and for files that may not be read.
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
    time->year = static_cast<std::uint16_t>(local.tm_year + 1900);
    time->month = static_cast<std::uint16_t>(local.tm_mon + 1);
    time->dayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
    time->day = static_cast<std::uint16_t>(local.tm_mday);
    time->hour = static_cast<std::uint16_t>(local.tm_hour);
    time->minute = static_cast<std::uint16_t>(local.tm_min);
    time->second = static_cast<std::uint16_t>(local.tm_sec);
    // Nanoseconds are cut, not rounded: 987654321 becomes 987.
    time->milliseconds = static_cast<std::uint16_t>(info.st_mtim.tv_nsec / 1000000);
    return true;
}

}  // namespace KvCom
