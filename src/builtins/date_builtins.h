// The date builtins: a date-time is one real, the days since 30 December 1899 00:00 (25569.0 is
// 1 January 1970 00:00 UTC) with the time of day as its fraction. A date is made from a count of
// seconds since 1970 as (seconds + 0.5) / 86400 + 25569, so that reading it back gives the same
// second. Reading a date splits it into calendar fields in local time or in UTC, after the one
// switch of date_set_timezone; dates before 1970 do not split, and each builtin then answers its
// own failure value (-1 for most getters and the increments). The increments always work in UTC.
//
// Date texts are strftime's "%c", "%x" and "%X" in the user's default locale, held in a
// per-thread locale object: the process locale is never switched, since other threads may be
// formatting numbers at the same time.
//
// Failure: date_create_datetime reports "invalid date conversion - dates earlier than 1 Jan 1970
// will be incorrect" (an error report that lets the game go on) when its fields convert to a
// time before 1970. Argument type errors come from the argument accessors.
// Thread: main thread (the builtins run where game code runs).
#pragma once

#include <cstdint>

#include "runtime/builtin_table.h"

namespace builtins {

// The time-zone switch: false local (the start value), true UTC. It outlives room changes and
// game restarts.
bool date_uses_utc();
void date_set_utc(bool utc);

// The date value of a count of seconds since 1 January 1970 00:00 UTC.
double date_from_seconds(int64_t seconds);

#define QX_DATE_BUILTIN(name) \
    void F##name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
QX_DATE_BUILTIN(date_current_datetime)
QX_DATE_BUILTIN(date_create_datetime)
QX_DATE_BUILTIN(date_valid_datetime)
QX_DATE_BUILTIN(date_inc_year)
QX_DATE_BUILTIN(date_inc_month)
QX_DATE_BUILTIN(date_inc_week)
QX_DATE_BUILTIN(date_inc_day)
QX_DATE_BUILTIN(date_inc_hour)
QX_DATE_BUILTIN(date_inc_minute)
QX_DATE_BUILTIN(date_inc_second)
QX_DATE_BUILTIN(date_get_year)
QX_DATE_BUILTIN(date_get_month)
QX_DATE_BUILTIN(date_get_week)
QX_DATE_BUILTIN(date_get_day)
QX_DATE_BUILTIN(date_get_hour)
QX_DATE_BUILTIN(date_get_minute)
QX_DATE_BUILTIN(date_get_second)
QX_DATE_BUILTIN(date_get_weekday)
QX_DATE_BUILTIN(date_get_day_of_year)
QX_DATE_BUILTIN(date_get_hour_of_year)
QX_DATE_BUILTIN(date_get_minute_of_year)
QX_DATE_BUILTIN(date_get_second_of_year)
QX_DATE_BUILTIN(date_year_span)
QX_DATE_BUILTIN(date_month_span)
QX_DATE_BUILTIN(date_week_span)
QX_DATE_BUILTIN(date_day_span)
QX_DATE_BUILTIN(date_hour_span)
QX_DATE_BUILTIN(date_minute_span)
QX_DATE_BUILTIN(date_second_span)
QX_DATE_BUILTIN(date_compare_datetime)
QX_DATE_BUILTIN(date_compare_date)
QX_DATE_BUILTIN(date_compare_time)
QX_DATE_BUILTIN(date_date_of)
QX_DATE_BUILTIN(date_time_of)
QX_DATE_BUILTIN(date_datetime_string)
QX_DATE_BUILTIN(date_date_string)
QX_DATE_BUILTIN(date_time_string)
QX_DATE_BUILTIN(date_days_in_month)
QX_DATE_BUILTIN(date_days_in_year)
QX_DATE_BUILTIN(date_leap_year)
QX_DATE_BUILTIN(date_is_today)
QX_DATE_BUILTIN(date_set_timezone)
QX_DATE_BUILTIN(date_get_timezone)
#undef QX_DATE_BUILTIN

}  // namespace builtins
