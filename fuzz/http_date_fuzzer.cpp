// ParseHttpDate against libcurl's curl_getdate, on the three forms HTTP allows a date in
// (IMF-fixdate, RFC 850, asctime): for a well-formed date both give the same instant; for a
// time past its range (hour 24, minute 60, second 61) both refuse. The calendar of the
// standard library says which dates are well-formed and which instant each names, so a
// date curl cannot read (a year before 1970) is still held to an instant, and anything that
// is not a well-formed date in one of the three forms must be refused.
//
// Where the two readers differ on purpose, no comparison is made: curl takes a day its
// month does not have (30 Feb) to the next month, and a day past 31 for the year, both of
// which ParseHttpDate refuses. curl reads a two-digit year past 70 as 19xx, where RFC 9110
// asks for the year within 50 years of now, so an RFC 850 date is compared with curl's
// reading of the same date written with the year RFC 9110 names (and with curl's reading of
// itself where the two rules agree).
//
// The input is either a header value as it is (first byte even), or the fields of a date
// the fuzzer writes in one of the forms (first byte odd). libcurl is opened with dlopen, as
// the program opens it.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <optional>
#include <regex>
#include <string>

#include "service/http_headers.h"

namespace {

using namespace std::chrono;

constexpr std::int64_t kNow = 1'700'000'000;  // 14 Nov 2023: two-digit years 1974 to 2073
constexpr int kNowYear = 2023;

constexpr const char* kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr const char* kLongDays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                     "Friday", "Saturday", "Sunday"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

enum class Form { Imf, Rfc850, Asctime };

struct Fields {
    Form form = Form::Imf;
    int weekday = 0;  // index into kDays
    int year = 0;     // as written: two digits for RFC 850
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

using GetDate = time_t (*)(const char*, const time_t*);

GetDate CurlGetDate() {
    static const GetDate function = [] {
        void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        auto found = library ? reinterpret_cast<GetDate>(dlsym(library, "curl_getdate")) : nullptr;
        if (found == nullptr) {
            std::fprintf(stderr, "http_date_fuzzer: libcurl.so.4 has no curl_getdate\n");
            std::abort();
        }
        return found;
    }();
    return function;
}

// RFC 9110: the year ending in `twoDigits` that is not more than 50 years after now.
int Rfc9110Year(int twoDigits) {
    const int later = 2000 + twoDigits;
    return later > kNowYear + 50 ? later - 100 : later;
}

// The year curl reads from two digits.
int CurlYear(int twoDigits) {
    return twoDigits > 70 ? 1900 + twoDigits : 2000 + twoDigits;
}

std::string Write(const Fields& f, int year) {
    char text[64];
    switch (f.form) {
        case Form::Imf:
            std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                          kDays[f.weekday], f.day, kMonths[f.month - 1], year, f.hour, f.minute,
                          f.second);
            break;
        case Form::Rfc850:
            std::snprintf(text, sizeof text, "%s, %02d-%s-%02d %02d:%02d:%02d GMT",
                          kLongDays[f.weekday], f.day, kMonths[f.month - 1], year, f.hour, f.minute,
                          f.second);
            break;
        case Form::Asctime:
            std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %04d", kDays[f.weekday],
                          kMonths[f.month - 1], f.day, f.hour, f.minute, f.second, year);
            break;
    }
    return text;
}

int FullYear(const Fields& f) {
    return f.form == Form::Rfc850 ? Rfc9110Year(f.year) : f.year;
}

// The instant the fields name, by the standard library's calendar; nothing when the day or
// the time does not exist.
std::optional<std::int64_t> Instant(const Fields& f) {
    const year_month_day date{year(FullYear(f)), month(static_cast<unsigned>(f.month)),
                              day(static_cast<unsigned>(f.day))};
    if (!date.ok() || f.hour > 23 || f.minute > 59 || f.second > 60) {
        return std::nullopt;
    }
    return sys_days(date).time_since_epoch().count() * std::int64_t{86400} + f.hour * 3600 +
           f.minute * 60 + f.second;
}

// Holds ParseHttpDate to the calendar, and to curl where curl reads the date as HTTP does.
void Check(const std::string& text, const Fields& f) {
    const std::optional<std::int64_t> ours = brelloq::ParseHttpDate(text, kNow);
    const std::optional<std::int64_t> expected = Instant(f);
    if (ours != expected) {
        std::fprintf(stderr, "\"%s\": ParseHttpDate %lld, the calendar %lld\n", text.c_str(),
                     ours ? static_cast<long long>(*ours) : -1LL,
                     expected ? static_cast<long long>(*expected) : -1LL);
        std::abort();
    }
    const bool timePastItsRange = f.hour > 23 || f.minute > 59 || f.second > 60;
    if (!expected && !timePastItsRange) {
        return;  // a day its month does not have: curl rolls it over or reads a year
    }
    if (FullYear(f) < 1970) {
        return;  // curl reads a four-digit year before 1900 as two digits, and -1 is its "no"
    }
    const auto curl = [](const std::string& date) {
        const time_t seconds = CurlGetDate()(date.c_str(), nullptr);
        return seconds == -1 ? std::nullopt : std::optional<std::int64_t>(seconds);
    };
    // An RFC 850 date as curl reads it with the year RFC 9110 names; and itself where the
    // two rules give the same year.
    std::string asCurlReadsIt = text;
    if (f.form == Form::Rfc850 && CurlYear(f.year) != Rfc9110Year(f.year)) {
        Fields imf = f;
        imf.form = Form::Imf;
        asCurlReadsIt = Write(imf, Rfc9110Year(f.year));
    }
    const std::optional<std::int64_t> theirs = curl(asCurlReadsIt);
    if (theirs != expected) {
        std::fprintf(stderr, "\"%s\": ParseHttpDate %lld, curl_getdate(\"%s\") %lld\n",
                     text.c_str(), ours ? static_cast<long long>(*ours) : -1LL,
                     asCurlReadsIt.c_str(), theirs ? static_cast<long long>(*theirs) : -1LL);
        std::abort();
    }
}

int IndexOf(const char* const* names, int count, const std::string& name) {
    for (int i = 0; i < count; ++i) {
        if (name == names[i]) {
            return i;
        }
    }
    std::abort();  // the patterns below admit only these names
}

// A header value as it came: a well-formed date in one of the forms (blanks around it
// aside) is checked as one; anything else must be refused.
void CheckValue(const std::string& value) {
    static const std::string kDay = "(Mon|Tue|Wed|Thu|Fri|Sat|Sun)";
    static const std::string kLongDay =
        "(Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday)";
    static const std::string kMonth = "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)";
    static const std::string kTime = "([0-9]{2}):([0-9]{2}):([0-9]{2})";
    static const std::regex kImf(kDay + ", ([0-9]{2}) " + kMonth + " ([0-9]{4}) " + kTime + " GMT");
    static const std::regex kRfc850(kLongDay + ", ([0-9]{2})-" + kMonth + "-([0-9]{2}) " + kTime +
                                    " GMT");
    static const std::regex kAsctime(kDay + " " + kMonth + " ([0-9]{2}| [0-9]) " + kTime +
                                     " ([0-9]{4})");
    const std::string trimmed(brelloq::TrimmedHeaderValue(value));
    std::smatch m;
    Fields f;
    const auto number = [&](int group) { return std::stoi(m[group].str()); };
    const auto month = [&](int group) { return IndexOf(kMonths, 12, m[group].str()) + 1; };
    if (std::regex_match(trimmed, m, kImf)) {
        f = {Form::Imf, IndexOf(kDays, 7, m[1]),
             number(4), month(3),
             number(2), number(5),
             number(6), number(7)};
    } else if (std::regex_match(trimmed, m, kRfc850)) {
        f = {Form::Rfc850, IndexOf(kLongDays, 7, m[1]),
             number(4),    month(3),
             number(2),    number(5),
             number(6),    number(7)};
    } else if (std::regex_match(trimmed, m, kAsctime)) {
        f = {Form::Asctime, IndexOf(kDays, 7, m[1]),
             number(7),     month(2),
             number(3),     number(4),
             number(5),     number(6)};
    } else {
        if (const auto date = brelloq::ParseHttpDate(value, kNow)) {
            std::fprintf(stderr, "\"%s\" is no HTTP date, yet ParseHttpDate read %lld\n",
                         value.c_str(), static_cast<long long>(*date));
            std::abort();
        }
        return;
    }
    Check(value, f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    if (input.ConsumeIntegral<std::uint8_t>() % 2 == 0) {
        CheckValue(input.ConsumeRemainingBytesAsString());
        return 0;
    }
    // A date the fuzzer writes; now and then a field past its range.
    Fields f;
    f.form = static_cast<Form>(input.ConsumeIntegralInRange(0, 2));
    const bool pastItsRange = input.ConsumeIntegralInRange(0, 7) == 0;
    f.weekday = input.ConsumeIntegralInRange(0, 6);
    f.year = f.form == Form::Rfc850 ? input.ConsumeIntegralInRange(0, 99)
                                    : input.ConsumeIntegralInRange(0, 9999);
    f.month = input.ConsumeIntegralInRange(1, 12);
    f.day = input.ConsumeIntegralInRange(1, pastItsRange ? 99 : 31);
    f.hour = input.ConsumeIntegralInRange(0, pastItsRange ? 99 : 23);
    f.minute = input.ConsumeIntegralInRange(0, pastItsRange ? 99 : 59);
    f.second = input.ConsumeIntegralInRange(0, pastItsRange ? 99 : 60);
    Check(Write(f, f.year), f);
    return 0;
}
