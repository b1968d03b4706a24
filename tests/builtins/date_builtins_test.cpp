// The date builtins, called as compiled code calls them.
#include "builtins/date_builtins.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/ref_string.h"
#include "runtime/runtime_state.h"

namespace {

using Routine = void (*)(RValue&, CInstance*, CInstance*, int32_t, RValue*);

// Calls the date builtins directly through their common signature, with plain numbers wrapped as
// real values and no instances. A date is a count of days in which 25569 is 1 January 1970, and
// its fraction is the time of day. The fixture switches the process to UTC, so expected fields do
// not depend on the machine's time zone, and switches it back afterwards. Most tests build a date
// from its fields and then split, shift or compare it; others pass raw day numbers to reach dates
// before 1970.
RValue call(Routine routine, std::vector<double> numbers)
{
    std::vector<RValue> args;
    for (double d : numbers) args.push_back(RValue_MakeReal(d));
    RValue result = RValue_MakeReal(0);
    routine(result, nullptr, nullptr, int32_t(args.size()), args.data());
    return result;
}

// Reads the number without checking the kind, so it suits routines that answer a real.
double real(Routine routine, std::vector<double> numbers) { return call(routine, std::move(numbers)).real; }

std::string text(Routine routine, double date)
{
    RValue result = call(routine, {date});
    // The text is copied out before the result is released, because the pointer belongs to the
    // result.
    std::string out = RValue_StringTextOrEmpty(&result);
    RValue_Release(&result);
    return out;
}

using namespace builtins;

class DateBuiltins : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime::reset_state();
        date_set_utc(true);
    }
    void TearDown() override
    {
        // The switch is shared by the whole process, so it is put back for the tests that follow.
        date_set_utc(false);
        runtime::reset_state();
    }
    static double utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
    {
        return real(Fdate_create_datetime, {double(y), double(mo), double(d), double(h), double(mi), double(s)});
    }
};

TEST_F(DateBuiltins, DatesSitInTheMiddleOfTheirSecondAndSplitBackToTheSameFields)
{
    const double epoch = utc(1970, 1, 1);
    // Half a second is added on creation: 25569 + 0.5 / 86400 = 25569.000005787. Rounding in the
    // day fraction then cannot push a time into the neighbouring second.
    EXPECT_DOUBLE_EQ(epoch, 25569.000005787037);
    EXPECT_EQ(real(Fdate_get_year, {epoch}), 1970);
    EXPECT_EQ(real(Fdate_get_second, {epoch}), 0);
    // 0.00001 of a day is 0.864 seconds, which is still second 0.
    EXPECT_EQ(real(Fdate_get_second, {25569.00001}), 0);
    EXPECT_EQ(real(Fdate_get_timezone, {}), 1);

    // A Monday, hence weekday 1. It is day 197 of a leap year: the 196 days before it make 28 full
    // weeks, hence week 28.
    const double d = utc(2024, 7, 15, 13, 45, 59);
    const std::vector<std::pair<Routine, double>> fields = {
        {Fdate_get_year, 2024}, {Fdate_get_month, 7},   {Fdate_get_day, 15},    {Fdate_get_hour, 13},
        {Fdate_get_minute, 45}, {Fdate_get_second, 59}, {Fdate_get_weekday, 1}, {Fdate_get_week, 28},
    };
    for (const auto& [routine, expected] : fields) EXPECT_EQ(real(routine, {d}), expected);

    EXPECT_EQ(real(Fdate_get_day_of_year, {utc(2021, 1, 1)}), 1);
    EXPECT_EQ(real(Fdate_get_day_of_year, {utc(2020, 12, 31)}), 366);
    EXPECT_EQ(real(Fdate_get_hour_of_year, {utc(2021, 1, 1, 5, 30)}), 5);
    // 5 hours and 30 minutes are 5 * 60 + 30 = 330 minutes.
    EXPECT_EQ(real(Fdate_get_minute_of_year, {utc(2021, 1, 1, 5, 30)}), 330);
    EXPECT_EQ(real(Fdate_get_week, {utc(2021, 1, 6)}), 0);
    EXPECT_EQ(real(Fdate_days_in_month, {utc(2000, 2, 10)}), 29);
    // A century year is a leap year only when 400 divides it: 2000 is one, 2100 is not.
    EXPECT_EQ(real(Fdate_days_in_month, {utc(2100, 2, 10)}), 28);
    EXPECT_EQ(real(Fdate_leap_year, {utc(2000, 5, 1)}), 1);
}

TEST_F(DateBuiltins, IncrementsNormaliseOverflowingFieldsInUtc)
{
    const double jan31 = utc(2021, 1, 31);
    // Local time on the switch must not change the increments.
    date_set_utc(false);
    const double march = real(Fdate_inc_month, {jan31, 1});
    date_set_utc(true);
    EXPECT_EQ(real(Fdate_get_year, {march}), 2021);
    // One month on from 31 January is 31 February; 2021 has 28 days there, so the extra three
    // carry over to 3 March.
    EXPECT_EQ(real(Fdate_get_month, {march}), 3);
    EXPECT_EQ(real(Fdate_get_day, {march}), 3);

    // 1 March less one day is day 0 of March, which becomes 29 February in 2020.
    const double feb29 = real(Fdate_inc_day, {utc(2020, 3, 1), -1});
    EXPECT_EQ(real(Fdate_get_month, {feb29}), 2);
    EXPECT_EQ(real(Fdate_get_day, {feb29}), 29);
    EXPECT_DOUBLE_EQ(real(Fdate_inc_week, {jan31, 2}), utc(2021, 2, 14));
    EXPECT_DOUBLE_EQ(real(Fdate_inc_hour, {jan31, 25}), utc(2021, 2, 1, 1));
    EXPECT_DOUBLE_EQ(real(Fdate_inc_second, {jan31, 61}), utc(2021, 1, 31, 0, 1, 1));
    // 29 February 2021 does not exist and becomes 1 March; the day is not cut back to the 28th.
    EXPECT_DOUBLE_EQ(real(Fdate_inc_year, {utc(2020, 2, 29), 1}), utc(2021, 3, 1));
    EXPECT_EQ(real(Fdate_inc_day, {25000, 1}), -1);
    // A count whose field sum leaves the int range (a wrapped sum went backwards in time) fails.
    const double noon = utc(2021, 1, 31, 12, 30, 30);
    // 400000000 weeks are 2800000000 days, past the largest int of 2147483647. Below, the 30
    // seconds already in the date push the sum over the same limit.
    EXPECT_EQ(real(Fdate_inc_week, {noon, 400000000}), -1);
    EXPECT_EQ(real(Fdate_inc_second, {noon, 2147483647}), -1);
}

TEST_F(DateBuiltins, DatesBefore1970AnswerTheFailureValuesAndCreatingOneReports)
{
    // The failure value differs by routine: -1 for the year, 365 for the length of the year, 0 for
    // the day of the year.
    for (double before : {25000.0, 25568.5, -3.0}) {
        EXPECT_EQ(real(Fdate_get_year, {before}), -1) << before;
        EXPECT_EQ(real(Fdate_days_in_year, {before}), 365);
        EXPECT_EQ(real(Fdate_get_day_of_year, {before}), 0);
        EXPECT_EQ(text(Fdate_date_string, before), "invalid time");
    }
    ::testing::internal::CaptureStdout();
    const double d = utc(1969, 12, 31);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect"),
              std::string::npos)
        << printed;
    // The date does not come out as a day before the epoch. The failed conversion counts as second
    // -1, and the usual half second is added to it.
    EXPECT_DOUBLE_EQ(d, (-1 + 0.5) / 86400 + 25569);
}

TEST_F(DateBuiltins, ValidityComparisonsAndSpans)
{
    // Fields out of range are refused here, not carried over as the increments do: 29 February
    // 2021, second 60 and hour -1 are invalid.
    const std::vector<std::pair<std::vector<double>, double>> valid = {
        {{2021, 2, 29, 0, 0, 0}, 0}, {{2020, 2, 29, 0, 0, 0}, 1}, {{1969, 12, 31, 0, 0, 0}, 0},
        {{2020, 1, 1, 0, 0, 60}, 0}, {{2020, 1, 1, -1, 0, 0}, 0}, {{2020, 12, 31, 23, 59, 59}, 1},
    };
    for (const auto& [fields, expected] : valid) EXPECT_EQ(real(Fdate_valid_datetime, fields), expected) << fields[0];
    // The date comparison looks at the whole days and the time comparison at the fractions, so the
    // same pair is equal in one and greater in the other.
    EXPECT_EQ(real(Fdate_compare_date, {25569.9, 25569.1}), 0);
    EXPECT_EQ(real(Fdate_compare_time, {25569.9, 25569.1}), 1);
    EXPECT_EQ(real(Fdate_compare_datetime, {25569.1, 25569.9}), -1);
    // 30.4375 is 365.25 / 12, the average month that spans are measured in.
    EXPECT_DOUBLE_EQ(real(Fdate_month_span, {40000, 40000 + 30.4375}), 1);
    // The later date comes first and the span is still positive.
    EXPECT_DOUBLE_EQ(real(Fdate_hour_span, {40001, 40000}), 24);
    EXPECT_DOUBLE_EQ(real(Fdate_date_of, {40000.75}), 40000);
    EXPECT_DOUBLE_EQ(real(Fdate_time_of, {40000.75}), 0.75);
    EXPECT_EQ(real(Fdate_is_today, {real(Fdate_current_datetime, {})}), 1);
    EXPECT_EQ(real(Fdate_is_today, {utc(2001, 1, 1)}), 0);
    EXPECT_EQ(real(Fdate_set_timezone, {0}), 0);
    EXPECT_EQ(real(Fdate_get_timezone, {}), 0);
}

TEST_F(DateBuiltins, DateTextsLeaveTheProcessLocaleAlone)
{
    // Copied into a string because a later setlocale call may overwrite the text it returned.
    const std::string before = setlocale(LC_ALL, nullptr);
    const double d = utc(2021, 3, 4, 5, 6, 7);
    const std::string time = text(Fdate_time_string, d);
    EXPECT_NE(time.find("05:06:07"), std::string::npos) << time;
    // The form of the date depends on the locale, so the test asks for some text and not for an
    // exact one.
    EXPECT_FALSE(text(Fdate_date_string, d).empty());
    EXPECT_NE(text(Fdate_datetime_string, d).find("2021"), std::string::npos);
    EXPECT_EQ(before, setlocale(LC_ALL, nullptr));
}

}  // namespace
