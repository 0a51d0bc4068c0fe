#pragma once

// Reading the few response headers the client cares about, strictly and without overflow.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brelloq {

// The decimal number that makes up the whole of `text`, saturated at `limit`; nothing when
// `text` is empty or holds anything but digits.
std::optional<std::uint64_t> WholeNumber(std::string_view text, std::uint64_t limit = ~0ULL);

// A header's value without the blanks and line end around it.
std::string_view TrimmedHeaderValue(std::string_view value);

// Content-Range: "bytes FIRST-LAST/TOTAL", "bytes */TOTAL" or "bytes FIRST-LAST/*". Each
// part is nothing when absent or malformed.
struct ContentRange {
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> last;
    std::optional<std::uint64_t> total;
};
ContentRange ParseContentRange(std::string_view value);

// An HTTP date as seconds since 1970, in any of the three forms a recipient must read (RFC
// 9110, 5.6.7): IMF-fixdate "Sun, 06 Nov 1994 08:49:37 GMT", the obsolete RFC 850 form
// "Sunday, 06-Nov-94 08:49:37 GMT" and asctime's "Sun Nov  6 08:49:37 1994" (GMT too).
// Nothing for anything else, a day its month does not have (30 Feb) included. Names are
// case-sensitive; the day's name must be one of the seven, not necessarily the date's. A
// second of 60 is the next minute's first. A two-digit year is the one with those digits
// from 49 years before the year of `now` (seconds since 1970) to 50 after it: one that would
// be more than 50 years ahead is in the past century, as RFC 9110 asks.
std::optional<std::int64_t> ParseHttpDate(std::string_view value, std::int64_t now);
// The same, the two-digit years read from the present year.
std::optional<std::int64_t> ParseHttpDate(std::string_view value);

// A Retry-After value: delay-seconds, or an HTTP date (any of the three forms) counted from
// `now` (seconds since 1970). Saturates at a billion seconds; a date in the past is 0;
// anything else is nothing.
std::optional<std::chrono::seconds> ParseRetryAfter(std::string_view value, std::int64_t now);

}  // namespace brelloq
