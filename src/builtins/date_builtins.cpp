// The date builtins of date_builtins.h.
#include "builtins/date_builtins.h"

#include <locale.h>
#include <time.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "runtime/conversions.h"
#include "runtime/error.h"
#include "runtime/ref_string.h"

namespace builtins {

namespace {

// Turns day-count reals into calendar fields, texts, spans and comparisons, and turns fields back
// into day counts. Readers of calendar fields pass through split, which yields a struct tm in
// local time or UTC according to g_utc, and getter then picks one value or a failure answer. The
// increments split in UTC, change one field and let timegm rebuild the date. Spans, comparisons
// and the whole and fractional parts work on the raw real, so neither the time zone nor the 1970
// limit touches them.
constexpr double kUnixEpochDays = 25569.0;
constexpr double kSecondsPerDay = 86400.0;
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Read at each call and never stored in a date: switching it changes how an existing value is
// shown, not the instant it names. It is a plain bool without locking, which relies on the
// builtins staying on one thread.
bool g_utc = false;

void set_real(RValue& result, double v) { result = RValue_MakeReal(v); }

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month0 counts from 0 and indexes the table unchecked, so callers must have it within 0 to 11
// first.
int month_length(int year, int month0) { return month0 == 1 && leap(year) ? 29 : kMonthDays[month0]; }

// Splits a date value into calendar fields; false for dates before 1970 and for seconds the C
// library cannot split.
bool split(double date, bool utc, struct tm* out)
{
    const double seconds = (date - kUnixEpochDays) * kSecondsPerDay;
    // Written as a negated test so that NaN is refused along with negative values. The upper bound
    // lies just below the int64 maximum, which keeps the cast on the next line defined.
    if (!(seconds >= 0.0) || seconds >= 9.2e18) return false;
    // The cast drops the fraction, including the half second that date_from_seconds adds.
    const time_t t = static_cast<time_t>(static_cast<int64_t>(seconds));
    return (utc ? gmtime_r(&t, out) : localtime_r(&t, out)) != nullptr;
}

bool split_arg(const RValue* args, int index, struct tm* out) { return split(Arg_AsReal(args, index), g_utc, out); }

// Seconds from the start of the year to these fields (month 1-12); 0 for a negative year.
int32_t seconds_into_year(int year, int month, int day, int hour, int minute, int second)
{
    if (year < 0) return 0;
    int64_t days = day;
    // Adds the full months before this one; the bound of 12 keeps m inside the month table. For 1
    // February 00:00 the sum is 1 + 31 = 32 days, and taking off one day below, because days count
    // from 1, leaves 31 * 86400 = 2678400.
    for (int m = 0; m < month - 1 && m < 12; ++m) days += month_length(year, m);
    return static_cast<int32_t>(second + 60 * minute + 3600 * hour + 86400 * days - 86400);
}

int32_t seconds_into_year(const struct tm& t, int dayOffset)
{
    return seconds_into_year(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday + dayOffset, t.tm_hour, t.tm_min, t.tm_sec);
}

// Adds `n` to one field of the date's UTC split and converts back; -1 when the date does not split
// or when the field cannot hold the sum.
template <typename Field>
void increment(RValue& result, const RValue* args, int32_t multiplier, Field field)
{
    struct tm t {};
    if (!split(Arg_AsReal(args, 0), true, &t)) {
        set_real(result, -1.0);
        return;
    }
    t.tm_isdst = 0;
    // Computed in 64 bits, since the argument times 7 for weeks can exceed an int. A sum that does
    // not fit the int field is answered with -1 below.
    const int64_t sum = int64_t(field(t)) + int64_t(Arg_AsInt32(args, 1)) * multiplier;
    if (sum < INT32_MIN || sum > INT32_MAX) {
        set_real(result, -1.0);
        return;
    }
    field(t) = static_cast<int>(sum);
    // timegm normalises fields that are out of range, carrying into the larger ones. 31 January
    // 2023 plus one month becomes 31 February, which comes out as 3 March 2023.
    set_real(result, date_from_seconds(static_cast<int64_t>(timegm(&t))));
}

// Shared path of the field readers: get runs only on a date that did split, so it may rely on
// filled fields; otherwise the caller's failure value is the answer.
template <typename Get>
void getter(RValue& result, const RValue* args, double failure, Get get)
{
    struct tm t {};
    set_real(result, split_arg(args, 0, &t) ? static_cast<double>(get(t)) : failure);
}

// The absolute value makes the order of the two dates irrelevant; scale converts days into the
// wanted unit.
void span(RValue& result, const RValue* args, double scale)
{
    set_real(result, std::fabs(Arg_AsReal(args, 0) - Arg_AsReal(args, 1)) * scale);
}

// NaN on either side fails both tests and so compares as equal.
double compare(double a, double b) { return a > b ? 1.0 : (a < b ? -1.0 : 0.0); }

// The user's default locale for date texts, one per thread; "C" when it cannot be made.
class DateLocale {
public:
    DateLocale()
    {
        // An empty name selects the locale from the user's environment settings.
        locale_ = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
        if (locale_ == nullptr) locale_ = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    }
    ~DateLocale()
    {
        if (locale_ != nullptr) freelocale(locale_);
    }
    // The object owns its locale handle; a copy would free the same handle twice.
    DateLocale(const DateLocale&) = delete;
    DateLocale& operator=(const DateLocale&) = delete;
    locale_t get() const { return locale_; }

private:
    locale_t locale_ = nullptr;
};

void date_text(RValue& result, const RValue* args, const char* format)
{
    struct tm t {};
    if (!split_arg(args, 0, &t)) {
        RValue_AssignString(&result, "invalid time");
        return;
    }
    // Built at the thread's first date text and kept until the thread ends, so later changes to
    // the environment's locale settings are not picked up.
    thread_local DateLocale locale;
    char text[1024];
    const size_t length = locale.get() != nullptr ? strftime_l(text, sizeof text, format, &t, locale.get())
                                                  : strftime(text, sizeof text, format, &t);
    // strftime returns 0 when the text does not fit and leaves the buffer contents unspecified;
    // ending the text at position 0 then gives an empty string.
    text[length < sizeof text ? length : 0] = 0;
    RValue_AssignString(&result, text);
}

}  // namespace

bool date_uses_utc() { return g_utc; }
void date_set_utc(bool utc) { g_utc = utc; }

double date_from_seconds(int64_t seconds)
{
    // For 0 seconds this gives 25569 plus half a second; split gets back about 0.5 and truncates
    // it to 0. Without the half, rounding in the division could land just below a whole second and
    // read back as the one before.
    return (static_cast<double>(seconds) + 0.5) / kSecondsPerDay + kUnixEpochDays;
}

void Fdate_current_datetime(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    set_real(result, date_from_seconds(static_cast<int64_t>(time(nullptr))));
}

void Fdate_create_datetime(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    struct tm t {};
    const int32_t year = Arg_AsInt32(args, 0);
    // Clamping before the subtraction also keeps very negative years from overflowing. Such years
    // become 1900 and normally end in the error below.
    t.tm_year = (year < 1900 ? 1900 : year) - 1900;
    t.tm_mon = Arg_AsInt32(args, 1) - 1;
    t.tm_mday = Arg_AsInt32(args, 2);
    t.tm_hour = Arg_AsInt32(args, 3);
    t.tm_min = Arg_AsInt32(args, 4);
    t.tm_sec = Arg_AsInt32(args, 5);
    // -1 lets mktime work out whether daylight saving applies to this local time.
    t.tm_isdst = g_utc ? 0 : -1;
    // Out-of-range fields are carried over, not refused: month 14 of 2023 is February 2024. In a
    // zone ahead of UTC, the first local hours of 1970 come out negative and are refused too.
    int64_t seconds = static_cast<int64_t>(g_utc ? timegm(&t) : mktime(&t));
    // Times before 1970 are refused as the other targets' C libraries refuse them.
    if (seconds < 0) {
        // Every earlier time collapses to -1, whose date value lies half a second before 1970. It
        // does not split, so the getters answer their failure values for it.
        seconds = -1;
        Error_Raise("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect", false, true);
    }
    set_real(result, date_from_seconds(seconds));
}

void Fdate_valid_datetime(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t year = Arg_AsInt32(args, 0);
    const int32_t month = Arg_AsInt32(args, 1);
    const int32_t day = Arg_AsInt32(args, 2);
    const int32_t hour = Arg_AsInt32(args, 3);
    const int32_t minute = Arg_AsInt32(args, 4);
    const int32_t second = Arg_AsInt32(args, 5);
    // The month range must be tested before month_length, which uses the month as a table index.
    // Unlike date_create_datetime nothing is carried over: 29 February 2100 is invalid, as 2100 is
    // not a leap year.
    const bool valid = year >= 1970 && month >= 1 && month <= 12 && day >= 1 && day <= month_length(year, month - 1) &&
                       hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
    set_real(result, valid ? 1.0 : 0.0);
}

void Fdate_inc_year(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    increment(r, a, 1, [](struct tm& t) -> int& { return t.tm_year; });
}
void Fdate_inc_month(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    increment(r, a, 1, [](struct tm& t) -> int& { return t.tm_mon; });
}
void Fdate_inc_week(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    increment(r, a, 7, [](struct tm& t) -> int& { return t.tm_mday; });
}
void Fdate_inc_day(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    increment(r, a, 1, [](struct tm& t) -> int& { return t.tm_mday; });
}
void Fdate_inc_hour(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    increment(r, a, 1, [](struct tm& t) -> int& { return t.tm_hour; });
}
void Fdate_inc_minute(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    increment(r, a, 1, [](struct tm& t) -> int& { return t.tm_min; });
}
void Fdate_inc_second(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    increment(r, a, 1, [](struct tm& t) -> int& { return t.tm_sec; });
}

void Fdate_get_year(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    getter(r, a, -1, [](const struct tm& t) { return t.tm_year + 1900; });
}
void Fdate_get_month(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    getter(r, a, -1, [](const struct tm& t) { return t.tm_mon + 1; });
}
void Fdate_get_week(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    // Counts completed blocks of seven days since 1 January, whatever the weekday: 1 to 6 January
    // give 0, 7 January gives 1.
    getter(r, a, -1, [](const struct tm& t) { return (t.tm_yday + 1) / 7; });
}
void Fdate_get_day(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    getter(r, a, -1, [](const struct tm& t) { return t.tm_mday; });
}
void Fdate_get_hour(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    getter(r, a, -1, [](const struct tm& t) { return t.tm_hour; });
}
void Fdate_get_minute(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    getter(r, a, -1, [](const struct tm& t) { return t.tm_min; });
}
void Fdate_get_second(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    getter(r, a, -1, [](const struct tm& t) { return t.tm_sec; });
}
void Fdate_get_weekday(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    // Sunday is 0 and Saturday 6.
    getter(r, a, -1, [](const struct tm& t) { return t.tm_wday; });
}
void Fdate_get_day_of_year(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    // The extra day makes the count start at 1 on 1 January. The hour, minute and second counts
    // below pass 0 and start at 0.
    getter(r, a, 0, [](const struct tm& t) { return seconds_into_year(t, 1) / 86400; });
}
void Fdate_get_hour_of_year(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    // Built from the calendar fields, so in local time it follows the clock on the wall and
    // ignores hours skipped or repeated by daylight saving.
    getter(r, a, 0, [](const struct tm& t) { return seconds_into_year(t, 0) / 3600; });
}
void Fdate_get_minute_of_year(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    getter(r, a, 0, [](const struct tm& t) { return seconds_into_year(t, 0) / 60; });
}
void Fdate_get_second_of_year(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    getter(r, a, 0, [](const struct tm& t) { return seconds_into_year(t, 0); });
}

// The scale is 1 / 365.25, and the month scale is 12 / 365.25. These are average lengths: 365 days
// give about 0.9993 years, not 1.
void Fdate_year_span(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { span(r, a, 0.0027378507871321013); }
void Fdate_month_span(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { span(r, a, 0.03285420944558522); }
void Fdate_week_span(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { span(r, a, 0.14285714285714285); }
void Fdate_day_span(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { span(r, a, 1.0); }
void Fdate_hour_span(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { span(r, a, 24.0); }
void Fdate_minute_span(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { span(r, a, 1440.0); }
void Fdate_second_span(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { span(r, a, 86400.0); }

void Fdate_compare_datetime(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    set_real(r, compare(Arg_AsReal(a, 0), Arg_AsReal(a, 1)));
}
void Fdate_compare_date(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    set_real(r, compare(Arg_AsInt32(a, 0), Arg_AsInt32(a, 1)));
}
void Fdate_compare_time(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    double whole = 0.0;
    // The fraction is the time of day in UTC, whatever the time-zone switch says.
    const double first = std::modf(Arg_AsReal(a, 0), &whole);
    const double second = std::modf(Arg_AsReal(a, 1), &whole);
    set_real(r, compare(first, second));
}
// Cuts toward zero, matching modf in date_time_of, so the two results add up to the argument. The
// result is midnight UTC, which reads as the previous day in a local zone behind UTC.
void Fdate_date_of(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { set_real(r, std::trunc(Arg_AsReal(a, 0))); }
void Fdate_time_of(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    double whole = 0.0;
    set_real(r, std::modf(Arg_AsReal(a, 0), &whole));
}

void Fdate_datetime_string(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { date_text(r, a, "%c"); }
void Fdate_date_string(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { date_text(r, a, "%x"); }
void Fdate_time_string(RValue& r, CInstance*, CInstance*, int32_t, RValue* a) { date_text(r, a, "%X"); }

void Fdate_days_in_month(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    getter(r, a, 0, [](const struct tm& t) { return month_length(t.tm_year + 1900, t.tm_mon); });
}
void Fdate_days_in_year(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    getter(r, a, 365, [](const struct tm& t) { return leap(t.tm_year + 1900) ? 366 : 365; });
}
void Fdate_leap_year(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    getter(r, a, 0, [](const struct tm& t) { return leap(t.tm_year + 1900) ? 1 : 0; });
}
void Fdate_is_today(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    struct tm now {};
    // The current time takes the same split and switch as the argument, so both days are judged in
    // one time zone. If it fails to split, the answer is 0.
    const bool nowSplits = split(date_from_seconds(static_cast<int64_t>(time(nullptr))), g_utc, &now);
    getter(r, a, 0, [&](const struct tm& t) {
        return nowSplits && t.tm_year == now.tm_year && t.tm_mon == now.tm_mon && t.tm_yday == now.tm_yday ? 1 : 0;
    });
}
void Fdate_set_timezone(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    // Any non-zero number selects UTC.
    g_utc = Arg_AsInt32(a, 0) != 0;
    set_real(r, 0.0);
}
void Fdate_get_timezone(RValue& r, CInstance*, CInstance*, int32_t, RValue*) { set_real(r, g_utc ? 1.0 : 0.0); }

}  // namespace builtins
