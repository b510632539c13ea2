// The calendar fields of an instant, as the portable clock reports them.
#ifndef KV_PLATFORM_PORTABLE_CALENDARTIME_H
#define KV_PLATFORM_PORTABLE_CALENDARTIME_H

#include <cstdint>

#include "platform/Clock.h"

namespace KvCom {

// `unixMilliseconds` counts from 1970-01-01 00:00 UTC (negative before it);
// local time follows the process's time zone (TZ).
SystemTime calendarTime(std::int64_t unixMilliseconds, bool utc);

}  // namespace KvCom

#endif
