// The download engine against the sample service: the file it saves, named as a saving of
// the whole list names it, dated as the server dates the file (a resumed one included).

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "download/downloader_fixture.h"

namespace brelloq::download {
namespace {

using testing::Service;
namespace fs = std::filesystem;

// A recording saved alone gets the name a saving of the whole list gives it.
TEST_F(DownloaderTest, OneRowIsNamedAsTheWholeListNamesIt) {
    const std::vector<RecordRow> rows = {{Gb("晴天"), Gb(kWork), false, true},
                                         {Gb("稻香"), Gb("900010004"), true, true},
                                         {Gb("晴天"), Gb("900010002"), false, true}};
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

// A part that cannot be given its name because the folder refuses it (here made
// immutable once the part is under way) is the folder's error, as a full disk is: the run
// reports it (and stops, as it stops for any error of the folder), and the part stays.
TEST_F(DownloaderTest, AFolderThatRefusesThePublishingStopsTheRun) {
    bool refused = false;
    const auto refuse = [&] {
        if (!std::exchange(refused, true) &&
            std::system(("chattr +i '" + folder.string() + "' 2>/dev/null").c_str()) != 0) {
            refused = false;
        }
    };
    const std::vector<RecordRow> rows = {{Gb("晴天"), Gb(kWork), false, true}};
    CurlHttpClient http(testing::ClientOptions());
    RecordingView view(StopWhen::BytesArrive, refuse);
    Downloader downloader(http, {.folder = folder, .jobs = 1}, view);
    const std::vector<FileReport> reports = downloader.Run(rows);
    std::system(("chattr -i '" + folder.string() + "' 2>/dev/null").c_str());
    if (!refused) {
        GTEST_SKIP() << "chattr cannot make a folder immutable here";
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].outcome, Outcome::Failed);
    EXPECT_EQ(reports[0].detail, "cannot rename the part: Operation not permitted");
    ASSERT_TRUE(downloader.FolderError().has_value()) << "the folder's error is the run's";
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::exists(part)) << "the part stays for the next run";
}

}  // namespace
}  // namespace brelloq::download
