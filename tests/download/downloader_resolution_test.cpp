// The download engine when finding a recording's audio address meets a busy or broken
// service: tried again while the service may yet answer, and the report names the cause.

#include <string>

#include <gtest/gtest.h>

#include "download/downloader_fixture.h"

namespace brelloq::download {
namespace {

using sample::Fault;
using testing::Service;

// The play-url path whose requests each case counts, whichever path is given the fault.
constexpr char kPlayUrl[] = "/member/personcenter/loadplayurl.php";

TEST_F(DownloaderTest, FindingTheAddressIsTriedAgainAndFailsWithItsCause) {
    struct Case {
        const char* what;
        std::string path;
        Fault fault;
        int times;  // answers bent; -1: every one
        Outcome outcome;
        std::string detail;
        // How often the play-url is asked: a busy answer once gives 2 (refused, then answered), a
        // fault on every answer gives 3 tries, and an answer naming no play page gives 1, as it is
        // not tried again.
        int playUrlRequests;
    };
    const Case cases[] = {
        {"a busy play-url, once", kPlayUrl, Fault::TooManyRequests, 1, Outcome::Saved, "", 2},
        {"a play page whose connection closes, once (the client asks again itself)", "/s/",
         Fault::CloseImmediately, 1, Outcome::Saved, "", 1},
        {"a play-url that keeps failing", kPlayUrl, Fault::Http500, -1, Outcome::Failed,
         "HTTP 500 at its play-url", 3},
        {"a busy play page, always", "/s/", Fault::ServiceUnavailable, -1, Outcome::Failed,
         "the service is busy (HTTP 503) at its play page", 3},
        {"a play-url naming no play page is not asked again", kPlayUrl, Fault::Garbage, -1,
         Outcome::Failed, "the service names no play page for it", 1},
    };
    for (const auto& c : cases) {
        // Faults, counters and the wait are reset per case so one case's faults and counts never
        // reach the next.
        Service().ClearFaults();
        Service().ResetCounters();
        Service().SetRetryAfter(0);
        // A negative count bends every answer; otherwise only the first `times` answers.
        if (c.times < 0) {
            Service().SetFault(c.path, c.fault);
        } else {
            Service().SetFault(c.path, c.fault, c.times);
        }
        CurlHttpClient http(testing::ClientOptions());
        RecordingView view(StopWhen::Never, [] {});
        // A 10 ms back-off keeps the repeated tries of the failing cases quick.
        Downloader downloader(
            http, {.folder = folder, .jobs = 1, .backOff = std::chrono::milliseconds(10)}, view);
        const FileReport report = downloader.Run({{Gb("晴天"), Gb(kWork), false, true}}).at(0);

        EXPECT_EQ(report.outcome, c.outcome) << c.what << ": " << report.detail;
        EXPECT_EQ(report.detail, c.detail) << c.what;
        // A play page busy every time still gives 3 play-url requests, so each try asks the
        // play-url anew.
        EXPECT_EQ(Service().RequestCount(kPlayUrl), c.playUrlRequests) << c.what;
        // The saved file goes so the next case starts without it.
        std::filesystem::remove(file);
    }
}

}  // namespace
}  // namespace brelloq::download
