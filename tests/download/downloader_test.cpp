// The download engine in the program itself, against the sample service: what it asks the
// server for when it resumes a part, and that nothing but the server's whole file is ever
// saved under a recording's name.

#include "download/downloader.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <unistd.h>

#include <gtest/gtest.h>

#include "download/part_info.h"
#include "support/sample_service_env.h"
#include "text/charset.h"

namespace brelloq::download {
namespace {

using testing::Service;
namespace fs = std::filesystem;

constexpr char kWork[] = "900010001";  // 晴天, on the one-page singer
constexpr char kMedia[] = "/media/900010001.mp3";
constexpr char kLastModified[] = "Tue, 02 Jan 2024 03:04:05 GMT";

// When a test stops a run, to look at what it leaves.
enum class StopWhen { Never, BytesArrive, AWaitBegins };

// Records the waits the engine reports, and stops the run when told to.
class RecordingView final : public ProgressView {
  public:
    RecordingView(StopWhen when, std::function<void()> stop)
        : when_(when), stop_(std::move(stop)) {}

    void Started(int, const std::string&) override {}
    void Advanced(int, std::uint64_t, std::optional<std::uint64_t>) override {
        if (when_ == StopWhen::BytesArrive) {
            stop_();
        }
    }
    void Waiting(int, const std::string& why) override {
        {
            std::lock_guard lock(mutex_);
            waits_.push_back(why);
        }
        if (when_ == StopWhen::AWaitBegins) {
            stop_();
        }
    }
    void Idle(int) override {}
    void Finished(int, const FileReport&) override {}

    std::vector<std::string> Waits() {
        std::lock_guard lock(mutex_);
        return waits_;
    }

  private:
    const StopWhen when_;
    const std::function<void()> stop_;
    std::mutex mutex_;
    std::vector<std::string> waits_;
};

struct Saving {
    FileReport report;
    std::vector<std::string> waits;  // what the engine said it waited for
};

class DownloaderTest : public testing::SampleServiceTest {
  protected:
    fs::path folder;
    fs::path file;
    fs::path part;
    fs::path info;
    std::string body;  // the server's file

    void SetUp() override {
        SampleServiceTest::SetUp();
        folder = fs::temp_directory_path() /
                 ("brelloq-engine-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        file = folder / "晴天.mp3";
        part = folder / "晴天.mp3.part";
        info = folder / "晴天.mp3.part.info";
        body = Service().Media(kWork);
        ASSERT_GT(body.size(), 1000u);
    }
    void TearDown() override {
        fs::remove_all(folder);
        SampleServiceTest::TearDown();
    }

    // Saves 晴天 once, with a client of its own.
    Saving Save(StopWhen stopWhen = StopWhen::Never) {
        CurlHttpClient http(testing::ClientOptions());
        Downloader* running = nullptr;
        RecordingView view(stopWhen, [&running] { running->Stop(); });
        Downloader downloader(http, {.folder = folder, .jobs = 1}, view);
        running = &downloader;
        const FileReport report = downloader.Run({{Gb("晴天"), Gb(kWork), false}}).at(0);
        return {report, view.Waits()};
    }

    // A part of the first `bytes` of the file, as an earlier run leaves it, with what it
    // knew of the file (nothing: no information file).
    void LeavePart(std::size_t bytes, std::optional<PartInfo> known) {
        std::ofstream(part, std::ios::binary) << body.substr(0, bytes);
        if (known) {
            std::ofstream(info, std::ios::binary) << known->Serialized();
        }
    }

    std::vector<sample::ScriptedRequest> MediaRequests() const {
        std::vector<sample::ScriptedRequest> asked;
        for (const auto& request : Service().RequestLog()) {
            if (request.target == kMedia) {
                asked.push_back(request);
            }
        }
        return asked;
    }

    static std::string Contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // The first media request gets `first`; every later one a 404, which ends the file's
    // tries at once, so that what the first answer did stays to be seen.
    void AnswerOnceThenRefuse(sample::ScriptedAnswer first) {
        auto answered = std::make_shared<bool>(false);
        Service().SetAnswer(kMedia, [first, answered](const sample::ScriptedRequest&) {
            if (std::exchange(*answered, true)) {
                return sample::ScriptedAnswer{404, {}, "gone"};
            }
            return first;
        });
    }
};

sample::ScriptedAnswer Ranged(const std::string& range, std::string bytes, bool chunked = false) {
    return {
        206, {{"Content-Type", "audio/mpeg"}, {"Content-Range", range}}, std::move(bytes), chunked};
}

// A resumption answered with a range that is not the rest of the part's file, its headers
// consistent with its body: those bytes never join the part, and no file is saved.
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

        const FileReport report = Save().report;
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

// Asked for the rest of a part, the server sends it: the saved file takes the date the rest
// names, or, when the rest names none, the date its part was begun with.
TEST_F(DownloaderTest, AResumedFileTakesTheDateOfItsFile) {
    const std::size_t half = body.size() / 2;
    const std::string rest = "bytes " + std::to_string(half) + "-" +
                             std::to_string(body.size() - 1) + "/" + std::to_string(body.size());
    struct Case {
        const char* what;
        std::optional<std::string> restDate;  // the 206's Last-Modified
        std::int64_t saved;                   // the saved file's modification time
    };
    const Case cases[] = {
        {"the rest without a date: the part's", std::nullopt, 1704164645},
        {"the rest with a date: that one", "Thu, 29 Feb 2024 23:59:59 GMT", 1709251199},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        Service().ClearFaults();
        LeavePart(half, PartInfo{"\"v1\"", kLastModified, body.size()});  // 2 Jan 2024, 03:04:05
        sample::ScriptedAnswer answer = Ranged(rest, body.substr(half));
        if (c.restDate) {
            answer.headers.emplace_back("Last-Modified", *c.restDate);
        }
        AnswerOnceThenRefuse(answer);

        const FileReport report = Save().report;
        ASSERT_EQ(report.outcome, Outcome::Saved) << c.what << ": " << report.detail;
        EXPECT_EQ(Contents(file), body) << c.what;
        const auto modified = std::chrono::file_clock::to_sys(fs::last_write_time(file));
        EXPECT_EQ(
            std::chrono::duration_cast<std::chrono::seconds>(modified.time_since_epoch()).count(),
            c.saved)
            << c.what;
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

// A recording saved alone gets the name a saving of the whole list gives it.
TEST_F(DownloaderTest, OneRowIsNamedAsTheWholeListNamesIt) {
    const std::vector<Recording> rows = {{Gb("晴天"), Gb(kWork), false},
                                         {Gb("稻香"), Gb("900010004"), true},
                                         {Gb("晴天"), Gb("900010002"), false}};
    CurlHttpClient http(testing::ClientOptions());
    RecordingView view(StopWhen::Never, [] {});
    Downloader downloader(http, {.folder = folder, .jobs = 3}, view);
    const std::vector<FileReport> reports = downloader.Run(rows, {2});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].outcome, Outcome::Saved) << reports[0].detail;
    EXPECT_EQ(reports[0].file, "晴天 (900010002).mp3");
    EXPECT_EQ(Contents(folder / "晴天 (900010002).mp3"), Service().Media("900010002"));
    EXPECT_FALSE(fs::exists(file)) << "only the chosen row";
    EXPECT_EQ(Service().RequestCount("/media/"), 1);
}

// A saved file takes the server's Last-Modified as its modification time, as curl -R does;
// without one it keeps the time it was written.
TEST_F(DownloaderTest, ASavedFileTakesTheServersDate) {
    const auto secondsSince1970 = [&](const fs::path& path) {
        const auto system = std::chrono::file_clock::to_sys(fs::last_write_time(path));
        return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
    };

    ASSERT_EQ(Save().report.outcome, Outcome::Saved);
    EXPECT_EQ(secondsSince1970(file), 1641801600) << "Mon, 10 Jan 2022 08:00:00 GMT";

    fs::remove(file);
    Service().SetAnswer(kMedia, [&](const sample::ScriptedRequest&) {
        return sample::ScriptedAnswer{200, {{"Content-Type", "audio/mpeg"}}, body};
    });
    const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    ASSERT_EQ(Save().report.outcome, Outcome::Saved);
    EXPECT_GE(secondsSince1970(file), before - 1) << "no date sent: the time it was written";
}

}  // namespace
}  // namespace brelloq::download
