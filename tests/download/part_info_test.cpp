/*
 * Checks PartInfo, the information saved beside a part. Validator gives a strong ETag, else the
 * date, and never a weak ETag. Serialized text parses back to the same fields, and Parse yields no
 * total for damaged or unknown lines. FitsThePart accepts a 206 answer only when its range is
 * exactly the rest of the file the part was begun from.
 */
#include "download/part_info.h"

#include <gtest/gtest.h>

namespace brelloq::download {
namespace {

TEST(PartInfo, TheValidatorIsAStrongETagElseTheDate) {
    struct Case {
        const char* what;
        PartInfo info;
        std::string validator;
    };
    // Each case pairs an ETag, a date and a total with the validator expected; the size plays no
    // part in the choice.
    const Case cases[] = {
        {"a strong ETag", {"\"abc\"", "Mon, 01 Jan 2024 00:00:00 GMT", 10}, "\"abc\""},
        {"a weak ETag gives way to the date",
         {"W/\"abc\"", "Mon, 01 Jan 2024 00:00:00 GMT", 10},
         "Mon, 01 Jan 2024 00:00:00 GMT"},
        {"a weak ETag alone is no validator", {"W/\"abc\"", "", 10}, ""},
        {"the date alone",
         {"", "Mon, 01 Jan 2024 00:00:00 GMT", 10},
         "Mon, 01 Jan 2024 00:00:00 GMT"},
        {"nothing", {"", "", 10}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.info.Validator(), c.validator) << c.what;
    }
}

TEST(PartInfo, WhatIsWrittenIsReadBack) {
    const PartInfo cases[] = {
        {"\"5f3a-1b\"", "Tue, 02 Jan 2024 03:04:05 GMT", 6270},
        {"W/\"weak\"", "", 1},
        {"", "Tue, 02 Jan 2024 03:04:05 GMT", std::nullopt},
        {"\"x\"", "", 5000000000},  // past 32 bits
    };
    for (const auto& info : cases) {
        // Round trip through the text form; the last case's 5000000000 needs more than 32 bits.
        const PartInfo read = PartInfo::Parse(info.Serialized());
        EXPECT_EQ(read.etag, info.etag) << info.Serialized();
        EXPECT_EQ(read.lastModified, info.lastModified) << info.Serialized();
        EXPECT_EQ(read.total, info.total) << info.Serialized();
        EXPECT_EQ(read.Validator(), info.Validator()) << info.Serialized();
    }
}

TEST(PartInfo, DamagedInformationIsNotTrusted) {
    // Trailing letters, a missing number, a number past 64 bits and an unknown key all leave the
    // total unknown instead of guessed.
    EXPECT_EQ(PartInfo::Parse("total 12x\n").total, std::nullopt);
    EXPECT_EQ(PartInfo::Parse("total \n").total, std::nullopt);
    EXPECT_EQ(PartInfo::Parse("total 99999999999999999999999\n").total, std::nullopt);
    EXPECT_EQ(PartInfo::Parse("size 12\nunknown line").total, std::nullopt);
}

// A 206 continues a part of `have` bytes only when it is exactly the rest of the file the
// part was begun from.
TEST(PartInfo, ARangeFitsOnlyWhenItIsTheRestOfThatFile) {
    // The part holds 100 of 1000 bytes, so the rest is bytes 100 to 999, a length of 999 − 100 + 1
    // = 900.
    constexpr std::uint64_t kHave = 100;
    const PartInfo info{"\"e\"", "", 1000};
    struct Case {
        const char* what;
        std::optional<std::uint64_t> first, last, total, length;
        bool fits;
    };
    const Case cases[] = {
        {"the rest", 100, 999, 1000, 900, true},
        {"the rest, no length", 100, 999, 1000, std::nullopt, true},
        {"starts before the part's end", 99, 999, 1000, 901, false},
        {"starts after the part's end", 101, 999, 1000, 899, false},
        {"ends before the file's end", 100, 998, 1000, 899, false},
        {"another total", 100, 1009, 1010, 910, false},
        {"a length that is not the range's", 100, 999, 1000, 899, false},
        {"no total", 100, 999, std::nullopt, 900, false},
        {"no range", std::nullopt, std::nullopt, std::nullopt, 900, false},
    };
    for (const auto& c : cases) {
        // Only the status, range and length are set; the cases vary one of them at a time from the
        // fitting answer.
        CurlHttpClient::DownloadAnswer answer;
        answer.status = 206;
        answer.rangeFirst = c.first;
        answer.rangeLast = c.last;
        answer.rangeTotal = c.total;
        answer.contentLength = c.length;
        EXPECT_EQ(FitsThePart(answer, kHave, info), c.fits) << c.what;
    }
}

}  // namespace
}  // namespace brelloq::download
