// The header values a download reads from any server: Content-Range, Content-Length,
// Last-Modified and Retry-After. Each parse either gives nothing or numbers that the value
// itself spells, and a date comes back as the same calendar day and time.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "service/http_headers.h"

namespace {

// The date `seconds` after 1970 as "DD Mon YYYY HH:MM:SS", the part of an IMF-fixdate after
// its weekday.
std::string DateOf(std::int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds at{std::chrono::seconds(seconds)};
    const year_month_day day{floor<days>(at)};
    const hh_mm_ss<std::chrono::seconds> time{at - floor<days>(at)};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[32];
    std::snprintf(text, sizeof text, "%02u %s %04d %02d:%02d:%02d",
                  static_cast<unsigned>(day.day()), kMonths[static_cast<unsigned>(day.month()) - 1],
                  static_cast<int>(day.year()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brelloq;
    const std::string value(reinterpret_cast<const char*>(data), size);

    if (WholeNumber(value) && value.find_first_not_of("0123456789") != std::string::npos)
        std::abort();

    // What a range gives is what its plain spelling gives.
    const ContentRange range = ParseContentRange(value);
    if (range.first && range.last) {
        const std::string spelt = "bytes " + std::to_string(*range.first) + "-" +
                                  std::to_string(*range.last) + "/" +
                                  (range.total ? std::to_string(*range.total) : "*");
        const ContentRange again = ParseContentRange(spelt);
        if (again.first != range.first || again.last != range.last || again.total != range.total)
            std::abort();
    }

    if (const auto date = ParseHttpDate(value)) {
        // An IMF-fixdate spells the day and time it gives (http_date_fuzzer holds the other
        // two forms to libcurl); a second of 60 (a leap second) is the next minute's first.
        const std::string trimmed = std::string(TrimmedHeaderValue(value));
        const bool fixdate = trimmed.size() == 29 && trimmed[3] == ',';
        if (fixdate && trimmed.substr(23, 2) != "60" && DateOf(*date) != trimmed.substr(5, 20))
            std::abort();
    }

    const auto wait = ParseRetryAfter(value, 1'700'000'000);
    if (wait && (wait->count() < 0 || wait->count() > 1'000'000'000))
        std::abort();
    return 0;
}
