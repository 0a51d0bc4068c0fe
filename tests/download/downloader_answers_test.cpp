// The download engine against the sample service's scripted answers that are not the
// whole file: answers short of their size or without their body, a redirect it will not
// follow, a wait it will not make; none is ever saved under a recording's name.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "download/downloader_fixture.h"

namespace brelloq::download {
namespace {

using testing::Service;
namespace fs = std::filesystem;

// An answer that is whole by its framing but not the size it announced is never given the
// file's name.
TEST_F(DownloaderTest, AShortAnswerIsNeverSaved) {
    const std::size_t half = body.size() / 2;
    const std::string total = std::to_string(body.size());
    struct Case {
        const char* what;
        sample::ScriptedAnswer answer;
    };
    const Case cases[] = {
        {"a chunked range that ends early",
         Ranged(
             "bytes " + std::to_string(half) + "-" + std::to_string(body.size() - 1) + "/" + total,
             body.substr(half, body.size() - half - 100), /*chunked=*/true)},
        {"a 416 for a part that is not whole",
         {416, {{"Content-Range", "bytes */" + total}}, "", false}},
        {"a 416 that names the part's own size, not the file's",
         {416, {{"Content-Range", "bytes */" + std::to_string(half)}}, "", false}},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        Service().ClearFaults();
        Service().ResetCounters();
        LeavePart(half, PartInfo{"\"v1\"", kLastModified, body.size()});
        AnswerOnceThenRefuse(c.answer);

        const FileReport report = Save().report;
        EXPECT_EQ(report.outcome, Outcome::Failed) << c.what;
        EXPECT_FALSE(fs::exists(file)) << c.what << ": nothing saved";
        EXPECT_EQ(MediaRequests().size(), 2u) << c.what << ": the answer, then afresh";
    }
}

// An answer without the body it was due: a failed try, never a saved file. A part that was
// there keeps its bytes (or, when the answer contradicts itself, is dropped); a part made
// for the answer goes again.
TEST_F(DownloaderTest, AnAnswerWithoutItsBodyIsAFailedTry) {
    const std::size_t half = body.size() / 2;
    const std::string total = std::to_string(body.size());
    const std::string rest =
        "bytes " + std::to_string(half) + "-" + std::to_string(body.size() - 1) + "/" + total;
    struct Case {
        const char* what;
        bool brokenBefore;  // a part of half the file is there, from a transfer that broke
        sample::ScriptedAnswer answer;
        bool partKept;
    };
    const Case cases[] = {
        {"a break, then an empty 200", true, {200, {{"Content-Type", "audio/mpeg"}}, ""}, true},
        {"a break, then a 206 that announces the rest and sends nothing", true,
         Ranged(rest, "", /*chunked=*/true), true},
        {"a break, then a 206 that announces the rest and a length of 0", true, Ranged(rest, ""),
         false},
        {"a fresh empty 200", false, {200, {{"Content-Type", "audio/mpeg"}}, ""}, false},
        {"a fresh empty 200 without a length",
         false,
         {200, {{"Content-Type", "audio/mpeg"}}, "", /*chunked=*/true},
         false},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        Service().ClearFaults();
        Service().ResetCounters();
        if (c.brokenBefore) {
            LeavePart(half, PartInfo{"\"v1\"", kLastModified, body.size()});
        }
        Service().SetAnswer(kMedia,
                            [answer = c.answer](const sample::ScriptedRequest&) { return answer; });

        const FileReport report = Save().report;
        EXPECT_EQ(report.outcome, Outcome::Failed) << c.what;
        EXPECT_FALSE(fs::exists(file)) << c.what << ": nothing saved";
        EXPECT_EQ(report.detail.find("rename"), std::string::npos)
            << c.what << ": the reason is the answer, not " << report.detail;
        EXPECT_EQ(MediaRequests().size(), 3u) << c.what << ": each try fails, none is saved";
        if (c.partKept) {
            EXPECT_EQ(Contents(part), body.substr(0, half)) << c.what << ": the part is kept";
            EXPECT_TRUE(fs::exists(info)) << c.what;
        } else {
            EXPECT_FALSE(fs::exists(part)) << c.what << ": an empty part is not left behind";
            EXPECT_FALSE(fs::exists(info)) << c.what;
        }
    }
}

// A redirect the client will not follow fails the file with the client's own reason, at
// once: the status code of the redirect is not why it failed.
TEST_F(DownloaderTest, ARedirectOffTheServiceIsTheReason) {
    struct Case {
        const char* what;
        std::string location;
        std::string reason;
        int requests;
    };
    const Case cases[] = {
        {"off the service", "http://evil.example/x.mp3",
         "redirected to http://evil.example/x.mp3, not an address on changba.com", 1},
        {"a loop", "http://changba.com/media/900010001.mp3", "too many redirects", 6},
    };
    for (const auto& c : cases) {
        Service().ClearFaults();
        Service().ResetCounters();
        Service().SetRedirect(kMedia, c.location);
        const FileReport report = Save().report;
        EXPECT_EQ(report.outcome, Outcome::Failed) << c.what;
        EXPECT_EQ(report.detail, c.reason) << c.what;
        EXPECT_EQ(static_cast<int>(MediaRequests().size()), c.requests)
            << c.what << ": not asked again";
    }
}

// A busy server's Retry-After is waited out up to a minute; a longer wait fails the file at
// once, without a second request.
TEST_F(DownloaderTest, AWaitOfOverAMinuteFailsTheFileAtOnce) {
    auto busy = [](const std::string& seconds) {
        return [seconds](const sample::ScriptedRequest&) {
            return sample::ScriptedAnswer{429, {{"Retry-After", seconds}}, "busy"};
        };
    };

    Service().SetAnswer(kMedia, busy("61"));
    const Saving refused = Save();
    EXPECT_EQ(refused.report.outcome, Outcome::Failed);
    EXPECT_NE(refused.report.detail.find("61 s"), std::string::npos) << refused.report.detail;
    EXPECT_TRUE(refused.waits.empty());
    EXPECT_EQ(MediaRequests().size(), 1u);

    Service().ResetCounters();
    Service().SetAnswer(kMedia, busy("60"));
    const Saving waited = Save(StopWhen::AWaitBegins);
    ASSERT_EQ(waited.waits.size(), 1u) << "a minute is waited out";
    EXPECT_NE(waited.waits[0].find("trying again in 60 s"), std::string::npos) << waited.waits[0];
    EXPECT_EQ(waited.report.outcome, Outcome::Interrupted);
    EXPECT_EQ(MediaRequests().size(), 1u);
}

}  // namespace
}  // namespace brelloq::download
