/*
 * Supplies wall-clock time, a tick count and sleeping from std::chrono. Both wall-clock calls pass
 * milliseconds since 1970 through now() to calendarTime(), which splits off the seconds, has the C
 * library convert them and lets fromTm() renumber the fields.
 */
#include "platform/Clock.h"
#include "platform/portable/CalendarTime.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace KvCom {

namespace {

// A tm counts years from 1900 and months from 0, so 126 and 0 become 2026 and 1.
SystemTime fromTm(const std::tm& t, int milliseconds)
{
    SystemTime s;
    s.year = static_cast<std::uint16_t>(t.tm_year + 1900);
    s.month = static_cast<std::uint16_t>(t.tm_mon + 1);
    s.dayOfWeek = static_cast<std::uint16_t>(t.tm_wday);
    s.day = static_cast<std::uint16_t>(t.tm_mday);
    s.hour = static_cast<std::uint16_t>(t.tm_hour);
    s.minute = static_cast<std::uint16_t>(t.tm_min);
    s.second = static_cast<std::uint16_t>(t.tm_sec);
    s.milliseconds = static_cast<std::uint16_t>(milliseconds);
    return s;
}

class PosixClock final : public Clock {
public:
    SystemTime localTime() override { return now(false); }
    SystemTime utcTime() override { return now(true); }
    // Setting the system clock does not move this count. Cut to 32 bits, it wraps after 4294967296
    // ms, about 49.7 days, so compare ticks by unsigned difference.
    std::uint32_t tickCount() override
    {
        auto since = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    }
    void sleep(std::uint32_t milliseconds) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }

private:
    static SystemTime now(bool utc)
    {
        auto since = std::chrono::system_clock::now().time_since_epoch();
        return calendarTime(std::chrono::duration_cast<std::chrono::milliseconds>(since).count(), utc);
    }
};

}  // namespace

SystemTime calendarTime(std::int64_t unixMilliseconds, bool utc)
{
    // Whole seconds towards minus infinity, so that an instant before 1970
    // keeps its milliseconds in 0..999.
    std::int64_t seconds = unixMilliseconds / 1000;
    std::int64_t ms = unixMilliseconds % 1000;
    // For example, -1500 divides into -1 s and -500 ms, which becomes -2 s and 500 ms.
    if (ms < 0) {
        ms += 1000;
        --seconds;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm fields{};
    if (utc)
        gmtime_r(&t, &fields);
    else
        localtime_r(&t, &fields);
    return fromTm(fields, static_cast<int>(ms));
}

Clock& platformClock()
{
    static PosixClock instance;
    return instance;
}

}  // namespace KvCom
