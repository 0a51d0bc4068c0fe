#include "service/http_headers.h"

#include <algorithm>
#include <iterator>

#include "text/text.h"

namespace brelloq {
namespace {

constexpr std::int64_t kMaxRetryAfterSeconds = 1'000'000'000;

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

unsigned DaysInMonth(std::uint64_t year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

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

std::optional<std::int64_t> ParseHttpDate(std::string_view value) {
    value = TrimmedHeaderValue(value);
    static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (value.size() != 29 || value[3] != ',' || value[4] != ' ' || value[7] != ' ' ||
        value[11] != ' ' || value[16] != ' ' || value[19] != ':' || value[22] != ':' ||
        value.substr(25) != " GMT") {
        return std::nullopt;
    }
    const auto number = [&](std::size_t at, std::size_t length) {
        return WholeNumber(value.substr(at, length));
    };
    const auto day = number(5, 2);
    const auto year = number(12, 4);
    const auto hour = number(17, 2);
    const auto minute = number(20, 2);
    const auto second = number(23, 2);
    const auto month = std::find(std::begin(kMonths), std::end(kMonths), value.substr(8, 3));
    if (!day || !year || !hour || !minute || !second || month == std::end(kMonths) || *hour > 23 ||
        *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    const auto monthNumber = static_cast<unsigned>(month - std::begin(kMonths) + 1);
    if (*day < 1 || *day > DaysInMonth(*year, monthNumber)) {
        return std::nullopt;  // a day the month does not have: no date
    }
    const std::int64_t days =
        DaysFromCivil(static_cast<std::int64_t>(*year), monthNumber, static_cast<unsigned>(*day));
    return days * 86400 + static_cast<std::int64_t>(*hour * 3600 + *minute * 60 + *second);
}

std::optional<std::chrono::seconds> ParseRetryAfter(std::string_view value, std::int64_t now) {
    value = TrimmedHeaderValue(value);
    if (const auto seconds = WholeNumber(value, kMaxRetryAfterSeconds)) {
        return std::chrono::seconds(static_cast<std::int64_t>(*seconds));
    }
    if (const auto date = ParseHttpDate(value)) {
        return std::chrono::seconds(
            std::clamp<std::int64_t>(*date - now, 0, kMaxRetryAfterSeconds));
    }
    return std::nullopt;
}

}  // namespace brelloq
