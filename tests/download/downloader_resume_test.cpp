// The download engine against the sample service, resuming a part: what it asks the server
// for (the rest, with the validator the part was begun with, or the whole file when the
// part cannot be trusted), and that a range that is not the rest never joins the part.

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "download/downloader_fixture.h"

namespace brelloq::download {
namespace {

using testing::Service;
namespace fs = std::filesystem;

// A resumption answered with a range that is not the rest of the part's file, its headers
// consistent with its body: those bytes never join the part, and no file is saved. The run
// stops as soon as any byte would be written, so that a body written before it is judged
// would stay in the part.
TEST_F(DownloaderTest, ARangeThatIsNotTheRestIsNeverAppended) {
    struct Case {
        const char* what;
        std::function<sample::ScriptedAnswer(std::size_t half, std::size_t total)> answer;
    };
    const Case cases[] = {
        {"a range that ends before the file's end",
         [&](std::size_t half, std::size_t total) {
             return Ranged("bytes " + std::to_string(half) + "-" + std::to_string(total - 2) + "/" +
                               std::to_string(total),
                           body.substr(half, total - 1 - half));
         }},
        {"a range of another total than the part was begun with",
         [&](std::size_t half, std::size_t total) {
             return Ranged("bytes " + std::to_string(half) + "-" + std::to_string(total + 9) + "/" +
                               std::to_string(total + 10),
                           body.substr(half) + std::string(10, 'x'));
         }},
        {"a range that starts after the part's end, sent without a length",
         [&](std::size_t half, std::size_t total) {
             return Ranged("bytes " + std::to_string(half + 10) + "-" + std::to_string(total - 1) +
                               "/" + std::to_string(total),
                           body.substr(half + 10), /*chunked=*/true);
         }},
        {"a range of a smaller total than the part's, sent without a length",
         [&](std::size_t half, std::size_t) {
             return Ranged("bytes " + std::to_string(half) + "-" + std::to_string(half + 99) + "/" +
                               std::to_string(half + 100),
                           body.substr(half, 100), /*chunked=*/true);
         }},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        Service().ClearFaults();
        Service().ResetCounters();
        const std::size_t half = body.size() / 2;
        LeavePart(half, PartInfo{"\"v1\"", kLastModified, body.size()});
        AnswerOnceThenRefuse(c.answer(half, body.size()));

        const FileReport report = Save(StopWhen::BytesArrive).report;
        EXPECT_EQ(report.outcome, Outcome::Failed) << c.what;
        EXPECT_FALSE(fs::exists(file)) << c.what << ": nothing saved";
        EXPECT_TRUE(!fs::exists(part) || Contents(part) == body.substr(0, half))
            << c.what << ": the part holds " << fs::file_size(part) << " bytes";
        ASSERT_GE(MediaRequests().size(), 1u) << c.what;
        EXPECT_EQ(MediaRequests()[0].range, "bytes=" + std::to_string(half) + "-") << c.what;
    }
}

// A part's validator goes into its information file with the first answer, and comes back
// out of it as the If-Range of the resumption: a strong ETag, else the date. A part whose
// file has neither (a weak ETag promises no byte-for-byte sameness) is never resumed: a
// plain range could splice two versions of the file, so it starts afresh.
TEST_F(DownloaderTest, AResumptionSendsTheValidatorThePartWasBegunWith) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> validators;  // of the first answer
        std::optional<std::string> ifRange;  // of the resumption; nothing: none, afresh
    };
    const Case cases[] = {
        {"a strong ETag", {{"ETag", "\"s-5f3a\""}, {"Last-Modified", kLastModified}}, "\"s-5f3a\""},
        {"a weak ETag gives way to the date",
         {{"ETag", "W/\"w-5f3a\""}, {"Last-Modified", kLastModified}},
         kLastModified},
        {"the date alone", {{"Last-Modified", kLastModified}}, kLastModified},
        {"a weak ETag alone: afresh", {{"ETag", "W/\"w-5f3a\""}}, std::nullopt},
        {"no validator at all: afresh", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        Service().ClearFaults();
        Service().ResetCounters();
        sample::ScriptedAnswer first{200, {{"Content-Type", "audio/mpeg"}}, body};
        first.headers.insert(first.headers.end(), c.validators.begin(), c.validators.end());
        Service().SetAnswer(kMedia, [first](const sample::ScriptedRequest&) { return first; });

        // The first run is stopped as its first bytes arrive: the part stays, with what the
        // answer said of the file.
        EXPECT_EQ(Save(StopWhen::BytesArrive).report.outcome, Outcome::Interrupted) << c.what;
        ASSERT_TRUE(fs::exists(part)) << c.what;
        ASSERT_TRUE(fs::exists(info)) << c.what;
        const std::uintmax_t kept = fs::file_size(part);

        Service().ClearFaults();  // the service's own answers from here on
        Service().ResetCounters();
        const FileReport report = Save().report;
        EXPECT_EQ(report.outcome, Outcome::Saved) << c.what << ": " << report.detail;
        EXPECT_EQ(Contents(file), body) << c.what;
        const auto asked = MediaRequests();
        ASSERT_FALSE(asked.empty()) << c.what;
        EXPECT_EQ(asked[0].range, c.ifRange ? "bytes=" + std::to_string(kept) + "-" : "") << c.what;
        EXPECT_EQ(asked[0].ifRange, c.ifRange.value_or("")) << c.what;
    }
}

TEST_F(DownloaderTest, APartWithoutInformationStartsAfresh) {
    LeavePart(0, std::nullopt);
    std::ofstream(part, std::ios::binary) << std::string(body.size() / 2, 'j');
    const FileReport report = Save().report;
    EXPECT_EQ(report.outcome, Outcome::Saved) << report.detail;
    EXPECT_EQ(Contents(file), body) << "the server's file, not the old part and a tail";
    const auto asked = MediaRequests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].range, "") << "from the first byte";
    EXPECT_EQ(asked[0].ifRange, "");
}

}  // namespace
}  // namespace brelloq::download
