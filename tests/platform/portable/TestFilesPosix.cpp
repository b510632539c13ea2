/*
 * File helpers for the tests on POSIX systems: names go to the system as UTF-8, and the two
 * setters change the write time or the length of a file that exists and return false when the
 * system call fails.
 */
#include "../TestFiles.h"

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KvTest {

std::filesystem::path toPath(const KvCom::KvString& name)
{
    return std::filesystem::path(KvCom::toUtf8(name));
}

KvCom::KvString fromPath(const std::filesystem::path& path)
{
    return KvCom::fromUtf8(path.string());
}

bool setLastWriteTimeUtc(const KvCom::KvString& name, const KvCom::SystemTime& utc)
{
    std::tm t{};
    t.tm_year = utc.year - 1900;
    t.tm_mon = utc.month - 1;
    t.tm_mday = utc.day;
    t.tm_hour = utc.hour;
    t.tm_min = utc.minute;
    t.tm_sec = utc.second;
    timespec times[2];
    times[0].tv_sec = 0;
    // With UTIME_OMIT the access time stays as it is.
    times[0].tv_nsec = UTIME_OMIT;
    // timegm reads the fields as UTC, so a TZ set by the running test does not shift the stamp, as
    // it would with mktime.
    times[1].tv_sec = timegm(&t);
    times[1].tv_nsec = static_cast<long>(utc.milliseconds) * 1000000L;
    return utimensat(AT_FDCWD, KvCom::toUtf8(name).c_str(), times, 0) == 0;
}

bool setFileLength(const KvCom::KvString& name, std::uint64_t length)
{
    return truncate(KvCom::toUtf8(name).c_str(), static_cast<off_t>(length)) == 0;
}

bool ansiCodePageIsWindows1252()
{
    return true;
}

}  // namespace KvTest
