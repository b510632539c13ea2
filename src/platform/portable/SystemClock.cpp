#include "platform/Clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace KvCom {

namespace {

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
        auto point = std::chrono::system_clock::now();
        std::time_t seconds = std::chrono::system_clock::to_time_t(point);
        int ms = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(point.time_since_epoch()).count() % 1000);
        std::tm t{};
        if (utc)
            gmtime_r(&seconds, &t);
        else
            localtime_r(&seconds, &t);
        return fromTm(t, ms);
    }
};

}  // namespace

Clock& systemClock()
{
    static PosixClock instance;
    return instance;
}

}  // namespace KvCom
