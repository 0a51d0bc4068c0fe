// HTTP dates (Last-Modified, Retry-After) as instants, held to the calendar of the standard
// library: every month, its first and last day, leap years and the turn of a year.

#include "service/http_headers.h"

#include <chrono>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace brelloq {
namespace {

using namespace std::chrono;

// The IMF-fixdate of `day` at `time`, as a server writes it.
std::string HttpDate(year_month_day day, hh_mm_ss<seconds> time) {
    static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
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
    for (const int y : {1970, 1999, 2000, 2023, 2024, 2100}) {
        for (unsigned m = 1; m <= 12; ++m) {
            const year_month_day first{year(y), month(m), day(1)};
            const year_month_day last{year_month_day_last(year(y), month_day_last(month(m)))};
            for (const year_month_day& d : {first, last}) {
                for (const auto& t : times) {
                    const std::string text = HttpDate(d, t);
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
    EXPECT_EQ(ParseHttpDate("Tue, 29 Feb 2000 00:00:00 GMT"), 951782400) << "a leap year by 400";
    EXPECT_EQ(ParseHttpDate("Tue, 31 Dec 2024 23:59:59 GMT"), 1735689599);
}

}  // namespace
}  // namespace brelloq
