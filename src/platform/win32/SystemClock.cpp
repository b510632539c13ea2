/*
 * Gives the program its wall-clock time, tick count and sleep from the system, through one shared
 * object without state of its own.
 */
#include "platform/Clock.h"

#include <windows.h>

namespace KvCom {

namespace {

SystemTime fromSystemTime(const SYSTEMTIME& t)
{
    SystemTime s;
    s.year = t.wYear;
    s.month = t.wMonth;
    s.dayOfWeek = t.wDayOfWeek;
    s.day = t.wDay;
    s.hour = t.wHour;
    s.minute = t.wMinute;
    s.second = t.wSecond;
    s.milliseconds = t.wMilliseconds;
    return s;
}

class Win32Clock final : public Clock {
public:
    SystemTime localTime() override
    {
        SYSTEMTIME t;
        GetLocalTime(&t);
        return fromSystemTime(t);
    }
    SystemTime utcTime() override
    {
        SYSTEMTIME t;
        GetSystemTime(&t);
        return fromSystemTime(t);
    }
    // Wraps to 0 after about 49.7 days, so spans need unsigned subtraction: 0x10 - 0xFFFFFFF0
    // gives 0x20, 32 ms.
    std::uint32_t tickCount() override { return GetTickCount(); }
    void sleep(std::uint32_t milliseconds) override { Sleep(milliseconds); }
};

}  // namespace

Clock& platformClock()
{
    static Win32Clock instance;
    return instance;
}

}  // namespace KvCom
