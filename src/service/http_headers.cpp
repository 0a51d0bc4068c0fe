/*
 * Parses HTTP header values: whole numbers that saturate at a limit, trimmed values,
 * Content-Range, HTTP dates and Retry-After. Each date form has its own parser that checks only
 * the layout and fills a DateFields. ParseHttpDate tries the three forms in turn, checks the
 * fields against the calendar and converts them to seconds since 1970 through DaysFromCivil.
 * ParseRetryAfter reads a number of seconds first and a date second, counting the date from `now`;
 * passing `now` lets callers fix the clock, and ParseHttpDate also has an overload that takes it
 * from std::time.
 */
#include "service/http_headers.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iterator>

#include "text/text.h"

namespace brelloq {
namespace {

// Both kinds of Retry-After end at this cap: a number saturates at it inside WholeNumber, and a
// date's distance from now is clamped to it.
constexpr std::int64_t kMaxRetryAfterSeconds = 1'000'000'000;

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Counts years from March, so that a leap day falls at the end of the counted year. Check:
    // 1970-01-01 becomes year 1969, era 4, yearOfEra 369, dayOfYear 306 and dayOfEra 135080, and
    // 4*146097 + 135080 - 719468 = 0.
    year -= month <= 2;
    // Floor division for negative years: without the -399, year -1 would land in era 0 rather than
    // era -1.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// `month` must be 1 to 12; MonthAt gives 0 for an unknown name, and every parser rejects that
// before this is called.
unsigned DaysInMonth(std::uint64_t year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// What a date in any of the three forms names, before it is checked against the calendar.
struct DateFields {
    std::uint64_t year = 0;
    unsigned month = 0;  // 1 to 12
    // The fields are held unchecked, as read (day 99, hour 30); ParseHttpDate rejects what the
    // calendar lacks.
    std::uint64_t day = 0;
    std::uint64_t hour = 0;
    std::uint64_t minute = 0;
    std::uint64_t second = 0;
};

constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::string_view kLongDays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                          "Friday", "Saturday", "Sunday"};

template <std::size_t N>
bool OneOf(const std::string_view (&names)[N], std::string_view text) {
    return std::find(std::begin(names), std::end(names), text) != std::end(names);
}

// The month named by the three letters at `at`, 1 to 12; 0 for none.
unsigned MonthAt(std::string_view text, std::size_t at) {
    // The parsers check the value's length first, so the three letters at `at` are always inside
    // the text.
    const auto found = std::find(std::begin(kMonths), std::end(kMonths), text.substr(at, 3));
    return found == std::end(kMonths) ? 0 : static_cast<unsigned>(found - std::begin(kMonths) + 1);
}

// "HH:MM:SS" at `at`, into `fields`; false when it is not that.
bool TimeAt(std::string_view text, std::size_t at, DateFields& fields) {
    // WholeNumber rejects any non-digit, so a space-padded " 8" is not an hour; the ranges are
    // checked later, not here.
    const auto hour = WholeNumber(text.substr(at, 2));
    const auto minute = WholeNumber(text.substr(at + 3, 2));
    const auto second = WholeNumber(text.substr(at + 6, 2));
    if (text[at + 2] != ':' || text[at + 5] != ':' || !hour || !minute || !second) {
        return false;
    }
    fields.hour = *hour;
    fields.minute = *minute;
    fields.second = *second;
    return true;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<DateFields> ImfFixdate(std::string_view value) {
    DateFields fields;
    // Every position is fixed, so the day must have two digits: "6 Nov" fails where "06 Nov"
    // passes.
    if (value.size() != 29 || !OneOf(kDays, value.substr(0, 3)) || value.substr(3, 2) != ", " ||
        value[7] != ' ' || value[11] != ' ' || value[16] != ' ' || value.substr(25) != " GMT" ||
        !TimeAt(value, 17, fields)) {
        return std::nullopt;
    }
    const auto day = WholeNumber(value.substr(5, 2));
    const auto year = WholeNumber(value.substr(12, 4));
    fields.month = MonthAt(value, 8);
    if (!day || !year || fields.month == 0) {
        return std::nullopt;
    }
    fields.day = *day;
    fields.year = *year;
    return fields;
}

// The year ending in `twoDigits` from 49 years before the year of `now` to 50 after: RFC
// 9110 takes a two-digit year that seems more than 50 years ahead for one in the past.
std::uint64_t FullYear(std::uint64_t twoDigits, std::int64_t now) {
    using namespace std::chrono;
    // The current year, in UTC, from the Unix time `now`.
    const auto thisYear = static_cast<std::int64_t>(
        int(year_month_day(floor<days>(sys_seconds(seconds(now)))).year()));
    // Takes this century's year with those two digits, then moves it by a century into the window.
    // With thisYear 2040, 95 gives 2095, which is more than 50 ahead, so 1995; 10 gives 2010 and
    // stays. The double modulo keeps the remainder positive for negative years.
    std::int64_t year =
        thisYear - (thisYear % 100 + 100) % 100 + static_cast<std::int64_t>(twoDigits);
    if (year > thisYear + 50) {
        year -= 100;
    } else if (year <= thisYear - 50) {
        year += 100;
    }
    // Floored at 0 because DateFields holds an unsigned year.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(year, 0));
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
std::optional<DateFields> Rfc850Date(std::string_view value, std::int64_t now) {
    DateFields fields;
    const std::size_t comma = value.find(',');
    // The weekday name varies in length, so it is matched up to the comma; what follows, ",
    // 06-Nov-94 08:49:37 GMT", is a fixed 24 characters.
    if (comma == std::string_view::npos || !OneOf(kLongDays, value.substr(0, comma))) {
        return std::nullopt;
    }
    value.remove_prefix(comma);
    if (value.size() != 24 || value.substr(0, 2) != ", " || value[4] != '-' || value[8] != '-' ||
        value[11] != ' ' || value.substr(20) != " GMT" || !TimeAt(value, 12, fields)) {
        return std::nullopt;
    }
    const auto day = WholeNumber(value.substr(2, 2));
    const auto year = WholeNumber(value.substr(9, 2));
    fields.month = MonthAt(value, 5);
    if (!day || !year || fields.month == 0) {
        return std::nullopt;
    }
    fields.day = *day;
    fields.year = FullYear(*year, now);
    return fields;
}

// "Sun Nov  6 08:49:37 1994", and "Sun Nov 16 08:49:37 1994"
std::optional<DateFields> AsctimeDate(std::string_view value) {
    DateFields fields;
    if (value.size() != 24 || !OneOf(kDays, value.substr(0, 3)) || value[3] != ' ' ||
        value[7] != ' ' || value[10] != ' ' || value[19] != ' ' || !TimeAt(value, 11, fields)) {
        return std::nullopt;
    }
    // asctime pads a one-digit day with a space: a space at 8 means the day is the single digit at
    // 9.
    const auto day = WholeNumber(value[8] == ' ' ? value.substr(9, 1) : value.substr(8, 2));
    const auto year = WholeNumber(value.substr(20, 4));
    fields.month = MonthAt(value, 4);
    if (!day || !year || fields.month == 0) {
        return std::nullopt;
    }
    fields.day = *day;
    fields.year = *year;
    return fields;
}

}  // namespace

// Saturates rather than failing: once number*10+digit would pass `limit`, the result is `limit`
// and stays there. With limit 1'000'000'000, "2000000000" reaches 200000000 after nine digits; the
// tenth finds 200000000 above 100000000 and yields the limit. Text over 1000 characters is
// refused.
std::optional<std::uint64_t> WholeNumber(std::string_view text, std::uint64_t limit) {
    if (text.empty() || text.size() > 1000) {
        return std::nullopt;
    }
    std::uint64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        number = number > (limit - digit) / 10 ? limit : number * 10 + digit;
    }
    return number;
}

// Strips trailing CR and LF as well as blanks, since a header value may still carry its line
// ending.
std::string_view TrimmedHeaderValue(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' ||
                              value.back() == '\t')) {
        value.remove_suffix(1);
    }
    return value;
}

ContentRange ParseContentRange(std::string_view value) {
    ContentRange range;
    if (value.size() < 6 || !std::equal(value.begin(), value.begin() + 6, "bytes ",
                                        [](char a, char b) { return text::FoldCase(a) == b; })) {
        return range;
    }
    value.remove_prefix(6);
    const auto slash = value.find('/');
    if (slash == std::string_view::npos) {
        return range;
    }
    const std::string_view span = value.substr(0, slash);
    const std::string_view total = value.substr(slash + 1);
    range.total = total == "*" ? std::nullopt : WholeNumber(total);
    const auto dash = span.find('-');
    if (span != "*" && dash != std::string_view::npos) {
        range.first = WholeNumber(span.substr(0, dash));
        range.last = WholeNumber(span.substr(dash + 1));
    }
    return range;
}

// The three forms are tried in order. A second of 60 is allowed and simply counts into the next
// minute, and a 29 February passes only in a leap year.
std::optional<std::int64_t> ParseHttpDate(std::string_view value, std::int64_t now) {
    value = TrimmedHeaderValue(value);
    std::optional<DateFields> fields = ImfFixdate(value);
    if (!fields) {
        fields = Rfc850Date(value, now);
    }
    if (!fields) {
        fields = AsctimeDate(value);
    }
    if (!fields || fields->hour > 23 || fields->minute > 59 || fields->second > 60 ||
        fields->day < 1 || fields->day > DaysInMonth(fields->year, fields->month)) {
        return std::nullopt;  // a time or a day that does not exist: no date
    }
    const std::int64_t days = DaysFromCivil(static_cast<std::int64_t>(fields->year), fields->month,
                                            static_cast<unsigned>(fields->day));
    return days * 86400 +
           static_cast<std::int64_t>(fields->hour * 3600 + fields->minute * 60 + fields->second);
}

std::optional<std::int64_t> ParseHttpDate(std::string_view value) {
    return ParseHttpDate(value, static_cast<std::int64_t>(std::time(nullptr)));
}

// A plain number wins; otherwise a date is counted from `now`. A date 90 seconds ahead gives 90 s,
// and a date already past gives 0.
std::optional<std::chrono::seconds> ParseRetryAfter(std::string_view value, std::int64_t now) {
    value = TrimmedHeaderValue(value);
    if (const auto seconds = WholeNumber(value, kMaxRetryAfterSeconds)) {
        return std::chrono::seconds(static_cast<std::int64_t>(*seconds));
    }
    if (const auto date = ParseHttpDate(value, now)) {
        return std::chrono::seconds(
            std::clamp<std::int64_t>(*date - now, 0, kMaxRetryAfterSeconds));
    }
    return std::nullopt;
}

}  // namespace brelloq
