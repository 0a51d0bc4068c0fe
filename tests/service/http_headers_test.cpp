// HTTP dates (Last-Modified, Retry-After) as instants, held to the calendar of the standard
// library: every month, its first and last day, leap years and the turn of a year.

#include "service/http_headers.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace brelloq {
namespace {

using namespace std::chrono;

// The IMF-fixdate of `day` at `time`, as a server writes it.
std::string HttpDate(year_month_day day, hh_mm_ss<seconds> time) {
    // weekday's c_encoding counts from 0 for Sunday, which is the order of this table.
    static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // An IMF-fixdate is 29 characters, so 40 leaves room for the terminating nul.
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT",
                  kWeekdays[weekday(sys_days(day)).c_encoding()], static_cast<unsigned>(day.day()),
                  kMonths[static_cast<unsigned>(day.month()) - 1], static_cast<int>(day.year()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

TEST(ParseHttpDate, EveryMonthsFirstAndLastDay) {
    const hh_mm_ss<seconds> times[] = {hh_mm_ss<seconds>(seconds(0)),
                                       hh_mm_ss<seconds>(hours(23) + minutes(59) + seconds(59))};
    // The year 2000 is a leap year because it divides by 400, 2100 is not one, and 2024 is an
    // ordinary leap year, so the last day of February is tested both ways.
    for (const int y : {1970, 1999, 2000, 2023, 2024, 2100}) {
        for (unsigned m = 1; m <= 12; ++m) {
            const year_month_day first{year(y), month(m), day(1)};
            // year_month_day_last takes the month's length from the standard calendar, so the test
            // does not carry a table of its own.
            const year_month_day last{year_month_day_last(year(y), month_day_last(month(m)))};
            for (const year_month_day& d : {first, last}) {
                for (const auto& t : times) {
                    const std::string text = HttpDate(d, t);
                    // The expected instant is worked out independently: days since the epoch times
                    // 86400 plus the time of day. That makes 6 years × 12 months × 2 days × 2
                    // times = 288 checks.
                    const std::int64_t expected =
                        duration_cast<seconds>(sys_days(d).time_since_epoch()).count() +
                        t.to_duration().count();
                    EXPECT_EQ(ParseHttpDate(text), expected) << text;
                }
            }
        }
    }
}

TEST(ParseHttpDate, DaysThatNoMonthHasAreNotDates) {
    for (const char* text : {"Wed, 29 Feb 2023 00:00:00 GMT", "Mon, 30 Feb 2024 00:00:00 GMT",
                             "Thu, 31 Apr 2025 00:00:00 GMT", "Sun, 31 Jun 2024 12:00:00 GMT",
                             "Tue, 31 Sep 2024 12:00:00 GMT", "Sun, 31 Nov 2024 12:00:00 GMT",
                             "Tue, 29 Feb 2100 00:00:00 GMT", "Sat, 00 Jan 2024 00:00:00 GMT",
                             "Fri, 32 Dec 2024 00:00:00 GMT"}) {
        EXPECT_EQ(ParseHttpDate(text), std::nullopt) << text;
    }
    // 951782400 is exactly 11016 days of 86400 seconds, so the instant lands on midnight.
    EXPECT_EQ(ParseHttpDate("Tue, 29 Feb 2000 00:00:00 GMT"), 951782400) << "a leap year by 400";
    // One second short of 20089 whole days, the last second before a change of year.
    EXPECT_EQ(ParseHttpDate("Tue, 31 Dec 2024 23:59:59 GMT"), 1735689599);
}

std::int64_t Instant(int y, unsigned m, unsigned d, int hour, int minute, int second) {
    // The result is whole days since the epoch, in seconds, plus the time of day.
    return duration_cast<seconds>(
               sys_days(year_month_day{year(y), month(m), day(d)}).time_since_epoch())
               .count() +
           hour * 3600 + minute * 60 + second;
}

// The three forms HTTP allows a date in, one instant each way, and what is none of them.
TEST(ParseHttpDate, TheThreeFormsHttpAllows) {
    const std::int64_t nov1994 = Instant(1994, 11, 6, 8, 49, 37);
    constexpr std::int64_t kNow = 1'700'000'000;  // 14 Nov 2023: two-digit years 1974 to 2073
    const struct {
        const char* text;
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", nov1994},
        {"Sunday, 06-Nov-94 08:49:37 GMT", nov1994},
        {"Sun Nov  6 08:49:37 1994", nov1994},
        {"Sun Nov 06 08:49:37 1994", nov1994},
        {" Sunday, 06-Nov-94 08:49:37 GMT\r\n", nov1994},
        {"Wednesday, 06-Nov-94 08:49:37 GMT", nov1994},  // a name, not the date's
        {"Thu Feb 29 23:59:60 2024", Instant(2024, 3, 1, 0, 0, 0)},
        {"Friday, 31-Dec-99 23:59:59 GMT", Instant(1999, 12, 31, 23, 59, 59)},
        {"Saturday, 01-Jan-00 00:00:00 GMT", Instant(2000, 1, 1, 0, 0, 0)},
        {"Sunday, 01-Jan-73 00:00:00 GMT", Instant(2073, 1, 1, 0, 0, 0)},   // 50 years ahead
        {"Tuesday, 01-Jan-74 00:00:00 GMT", Instant(1974, 1, 1, 0, 0, 0)},  // more: the past
        {"Sunday, 29-Feb-23 00:00:00 GMT", std::nullopt},                   // no such day
        {"Sun Nov 31 08:49:37 1994", std::nullopt},
        {"Sun Nov  6 24:00:00 1994", std::nullopt},
        {"Sun Nov 6 08:49:37 1994", std::nullopt},  // the day takes two places
        {"Sun Nov  6 08:49:37 94", std::nullopt},
        {"Sun, 06-Nov-94 08:49:37 GMT", std::nullopt},  // RFC 850 names the day in full
        {"Sunday, 06 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sunday, 06-Nov-1994 08:49:37 GMT", std::nullopt},
        {"sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},  // names are case-sensitive
        {"Sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sunday, 06-Nov-94 08:49:37", std::nullopt},
        {"Sun Nov  6 08:49:37 1994 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 8:49:37 GMT", std::nullopt},
    };
    for (const auto& c : cases) {
        // kNow is passed because the form with the full day name writes the year in two digits.
        // The year is placed at most 50 years after kNow, and otherwise in the past.
        EXPECT_EQ(ParseHttpDate(c.text, kNow), c.seconds) << c.text;
    }
}

}  // namespace
}  // namespace brelloq
