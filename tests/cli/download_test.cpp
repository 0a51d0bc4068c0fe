// brelloq-cli download against the sample service, run as a user runs it.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <signal.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "cli/download_fixture.h"

namespace brelloq {
namespace {

using namespace std::chrono_literals;
using sample::Fault;
using testing::Service;
namespace fs = std::filesystem;

TEST_F(DownloadTest, NamesSafeOnEverySystem) {
    std::string longName;
    for (int i = 0; i < 60; ++i) {
        longName += "长";
    }
    AddSinger("31000001", {Work("931000001", "AC/DC: Back?"), Work("931000002", "CON"),
                           Work("931000003", "晴天"), Work("931000004", "晴天"),
                           Work("931000005", longName), Work("931000006", ""),
                           Work("931000007", "tab\there. "), Work("931000008", "MV", true)});
    const CliRun run = Download("31000001", {"--jobs", "4"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    std::string cut;
    for (int i = 0; i < 38; ++i) {
        cut += "长";  // 114 bytes, and ".mp3": the longest that fits in 120
    }
    // Names are those the list shows, which keep the page's escapes other than \uXXXX:
    // "AC/DC" is listed as "AC\/DC", a tab as "\t".
    EXPECT_EQ(Files(), (std::set<std::string>{"AC__DC_ Back_.mp3", "CON_.mp3",
                                              "晴天 (931000003).mp3", "晴天 (931000004).mp3",
                                              cut + ".mp3", "931000006.mp3", "tab_there.mp3"}));
    EXPECT_NE(run.out.find("skipped  MV: a video (only audio is saved)"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("7 saved, 0 already there, 1 videos skipped, 0 failed"),
              std::string::npos);
}

// The rows --items and --match choose are saved under the names a download of the whole
// list gives them, so a later download of every row finds them there; a choice of none
// saves nothing and makes no folder.
TEST_F(DownloadTest, ChosenRowsAreNamedAsInTheWholeList) {
    // 晴天 and 晴天, Love Story and Love Story at 21-24 (tests/fixtures/singers/README.md).
    CliRun run = Download("20000002", {"--items", "23-24", "--match", "晴天"});
    EXPECT_EQ(run.exitCode, 7) << run.out;
    EXPECT_FALSE(fs::exists(folder)) << "nothing chosen, no folder made";

    // The files of the list's first two rows are there: a chosen row's presence is judged
    // by its own name, never by another row's.
    fs::create_directories(folder);
    std::ofstream(folder / "左__右.mp3") << "the first row's file";
    std::ofstream(folder / "晴天__雨天.mp3") << "the second row's file";
    run = Download("20000002", {"--items", "22,24"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(Files(),
              (std::set<std::string>{"左__右.mp3", "晴天__雨天.mp3", "晴天 (900020022).mp3",
                                     "Love Story (900020024).mp3"}));
    EXPECT_EQ(Contents(folder / "晴天 (900020022).mp3"), Service().Media("900020022"));
    EXPECT_NE(run.out.find("2 saved, 0 already there, 0 videos skipped, 0 failed"),
              std::string::npos)
        << run.out;

    run = Download("20000002", {"--match", "LOVE story"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("1 saved, 1 already there, 0 videos skipped, 0 failed"),
              std::string::npos)
        << run.out;
    run = Download("20000002");
    EXPECT_NE(run.out.find("24 saved, 5 already there, 2 videos skipped, 0 failed"),
              std::string::npos)
        << run.out;
}

TEST_F(DownloadTest, CompleteFilesAreNotFetchedAgain) {
    ASSERT_EQ(Download("48151623").exitCode, 0);
    const auto first = Files();
    Service().ResetCounters();
    const CliRun again = Download("48151623");
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(Files(), first);
    EXPECT_EQ(Service().RequestCount("/media/"), 0);
    EXPECT_EQ(Service().RequestCount("/member/personcenter/loadplayurl.php"), 0)
        << "a file that is there needs no address";
    EXPECT_NE(again.out.find("0 saved, 5 already there, 2 videos skipped"), std::string::npos)
        << again.out;
}

TEST_F(DownloadTest, ABrokenTransferResumesOnTheNextRun) {
    const std::string media = "/media/900010001.mp3";
    Service().SetFault(media, Fault::ResetMidBody);
    const CliRun broken = Download("48151623");
    EXPECT_EQ(broken.exitCode, 1) << "one recording could not be saved";
    EXPECT_TRUE(fs::exists(folder / "晴天.mp3.part"));
    EXPECT_FALSE(fs::exists(folder / "晴天.mp3"));

    Service().ClearFaults();
    Service().ResetCounters();
    ASSERT_EQ(Download("48151623").exitCode, 0);
    EXPECT_FALSE(fs::exists(folder / "晴天.mp3.part"));
    EXPECT_EQ(Service().RequestCount(media), 1);
    EXPECT_EQ(Contents(folder / "晴天.mp3"), Service().Media("900010001"));
}

TEST_F(DownloadTest, ATransferThatBreaksIsResumedAtOnce) {
    Service().SetFault("/media/900010004.mp3", Fault::ResetMidBody, 1);
    ASSERT_EQ(Download("48151623").exitCode, 0);
    EXPECT_EQ(Service().RequestCount("/media/900010004.mp3"), 2) << "one break, one resumption";
    EXPECT_EQ(Contents(folder / "青花瓷.mp3"), Service().Media("900010004"));
}

TEST_F(DownloadTest, APartIsStartedAfreshWithoutRangeSupport) {
    Service().SetRangeSupport(false);
    fs::create_directories(folder);
    std::ofstream(folder / "晴天.mp3.part", std::ios::binary) << std::string(5000, 'x');
    ASSERT_EQ(Download("48151623").exitCode, 0);
    EXPECT_EQ(Contents(folder / "晴天.mp3"), Service().Media("900010001"));
}

TEST_F(DownloadTest, APartThatIsAlreadyWholeIsKept) {
    fs::create_directories(folder);
    std::ofstream(folder / "晴天.mp3.part", std::ios::binary) << Service().Media("900010001");
    ASSERT_EQ(Download("48151623").exitCode, 0);
    EXPECT_EQ(Contents(folder / "晴天.mp3"), Service().Media("900010001"));
}

TEST_F(DownloadTest, BusyAnswersAreWaitedOut) {
    Service().SetRetryAfter(1);
    Service().SetFault("/media/900010002.mp3", Fault::TooManyRequests, 1);
    Service().SetFault("/media/900010005.mp3", Fault::ServiceUnavailable, 2);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Download("48151623").exitCode, 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2s) << "Retry-After was honoured";
    EXPECT_EQ(Service().RequestCount("/media/900010005.mp3"), 3);
    EXPECT_EQ(Contents(folder / "七里香.mp3"), Service().Media("900010005"));
}

TEST_F(DownloadTest, BusyForTooLongFails) {
    Service().SetFault("/media/900010002.mp3", Fault::TooManyRequests);
    Service().SetRetryAfter(0);
    const CliRun run = Download("48151623");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(Service().RequestCount("/media/900010002.mp3"), 3) << "at most three tries";
    EXPECT_NE(run.out.find("failed   稻香.mp3: busy (HTTP 429)"), std::string::npos) << run.out;
}

TEST_F(DownloadTest, TheTrapSinger) {
    const CliRun run = Download("20000002", {"--jobs", "8"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    for (const auto& file : Files()) {
        EXPECT_LE(file.size(), 120u) << file;
        EXPECT_EQ(file.find_first_of("\\/:*?\"<>|\t"), std::string::npos) << file;
        EXPECT_FALSE(file.ends_with(".part")) << file;
    }
}

TEST_F(DownloadTest, FailuresAreReportedPerFile) {
    Service().SetFault("/media/900010002.mp3", Fault::Http500);
    const CliRun run = Download("48151623");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("failed   稻香.mp3: HTTP 500"), std::string::npos) << run.out;
    EXPECT_EQ(Files().size(), 4u) << "the other four audio recordings are saved";
}

// A stop (Ctrl-C, or a terminating signal) keeps the parts under way, bytes and all, and
// says which files were under way, which were never begun, and which had failed before.
TEST_F(DownloadTest, AStopKeepsPartFilesAndSaysWhatWasBegun) {
    for (const int signal : {SIGINT, SIGTERM}) {
        fs::remove_all(folder);
        Service().ClearFaults();
        Service().SetFault("/media/", Fault::Trickle);
        Service().SetFault("/media/900010001.mp3", Fault::Http500);  // 晴天 fails at once
        testing::ChildProcess child = Start("48151623", {"--jobs", "2"});
        // Two downloads under way, each with some bytes in its part.
        const auto partsWithBytes = [&] {
            int parts = 0;
            for (const auto& entry : fs::directory_iterator(folder)) {
                parts += entry.path().extension() == ".part" && fs::file_size(entry.path()) > 0;
            }
            return parts;
        };
        ASSERT_TRUE(testing::WaitFor([&] { return fs::exists(folder) && partsWithBytes() >= 2; }))
            << "two downloads never began";
        kill(child.pid, signal);
        const CliRun run = Finish(child);
        EXPECT_EQ(run.exitCode, 130) << "a stop says so first, a failed file or not: " << run.out;
        EXPECT_NE(run.out.find("0 saved, 0 already there, 2 videos skipped, 1 failed, 2 stopped "
                               "(their .part files are kept for the next run), 2 not begun"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("stopped  七里香.mp3: not begun"), std::string::npos) << run.out;
        EXPECT_GE(partsWithBytes(), 2) << "the parts under way are kept, bytes and all";
        for (const auto& file : Files()) {
            EXPECT_TRUE(file.ends_with(".part") || file.ends_with(".part.info")) << file;
            EXPECT_FALSE(file.starts_with("七里香")) << "nothing of a file not begun: " << file;
        }
    }
}

// The one-page singer's audio recordings: file name and work id.
const std::pair<const char*, const char*> kAudio[] = {{"晴天.mp3", "900010001"},
                                                      {"稻香.mp3", "900010002"},
                                                      {"青花瓷.mp3", "900010004"},
                                                      {"七里香.mp3", "900010005"},
                                                      {"说好不哭.mp3", "900010007"}};

// The lines of a run's output that begin with `what` ("saved", "failed").
std::vector<std::string> Lines(const std::string& out, const std::string& what) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = out.substr(start, end - start);
        if (line.starts_with(what + " ")) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Two savings of one singer into one folder at once, over a slow link, the second begun
// while the first writes: every file is written by one of them and is whole, each is
// reported saved by the one that wrote it, and the other says why it left it alone.
TEST_F(DownloadTest, TwoSavingsIntoOneFolderNeverShareAFile) {
    Service().SetFault("/media/", Fault::Trickle);
    testing::ChildProcess first = Start("48151623");
    ASSERT_TRUE(testing::WaitFor([&] {
        if (!fs::exists(folder)) {
            return false;
        }
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().extension() == ".part" && fs::file_size(entry.path()) > 0) {
                return true;
            }
        }
        return false;
    })) << "the first saving never began";
    const CliRun second = Download("48151623");
    const CliRun firstRun = Finish(first);

    for (const auto& [name, work] : kAudio) {
        ASSERT_TRUE(fs::exists(folder / name)) << name;
        EXPECT_EQ(Contents(folder / name), Service().Media(work)) << name << ": whole";
        int savedBy = 0;
        for (const CliRun* run : {&firstRun, &second}) {
            for (const auto& line : Lines(run->out, "saved")) {
                savedBy += line.starts_with(std::string("saved    ") + name + "  (");
            }
        }
        EXPECT_EQ(savedBy, 1) << name << " is reported saved by the one that wrote it\n"
                              << firstRun.out << "\n"
                              << second.out;
    }
    EXPECT_EQ(Files().size(), std::size(kAudio)) << "no part is left";
    std::size_t failed = 0;
    for (const CliRun* run : {&firstRun, &second}) {
        for (const auto& line : Lines(run->out, "failed")) {
            ++failed;
            EXPECT_TRUE(line.ends_with(": another saving into this folder is writing it now"))
                << line;
        }
        EXPECT_EQ(run->exitCode, Lines(run->out, "failed").empty() ? 0 : 1) << run->out;
    }
    EXPECT_GE(failed, 1u) << "the second met the first at least once";
}

// A saving that dies while it writes leaves its parts, and nothing that keeps the next
// saving from them.
TEST_F(DownloadTest, ASavingThatDiesLeavesNoHoldBehind) {
    Service().SetFault("/media/", Fault::Trickle);
    testing::ChildProcess child = Start("48151623", {"--jobs", "2"});
    const fs::path part = folder / "晴天.mp3.part";
    ASSERT_TRUE(testing::WaitFor([&] { return fs::exists(part) && fs::file_size(part) > 0; }))
        << "the download never began";
    kill(child.pid, SIGKILL);
    EXPECT_EQ(Finish(child).exitCode, -1);
    EXPECT_TRUE(fs::exists(part));

    Service().ClearFaults();
    const CliRun run = Download("48151623");
    EXPECT_EQ(run.exitCode, 0) << run.out;
    for (const auto& [name, work] : kAudio) {
        EXPECT_EQ(Contents(folder / name), Service().Media(work)) << name;
    }
}

TEST_F(DownloadTest, AnInterruptedSlowTransferResumesOnTheNextRun) {
    const std::string media = "/media/900010004.mp3";  // the largest of this singer's works
    Service().SetFault(media, Fault::Trickle);
    testing::ChildProcess child = Start("48151623", {"--jobs", "1"});
    const fs::path part = folder / "青花瓷.mp3.part";
    ASSERT_TRUE(testing::WaitFor([&] { return fs::exists(part) && fs::file_size(part) > 0; }))
        << "the download never began";
    kill(child.pid, SIGINT);
    EXPECT_EQ(Finish(child).exitCode, 130);
    const auto kept = fs::file_size(part);
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, Service().MediaSize("900010004"));

    Service().ClearFaults();
    ASSERT_EQ(Download("48151623").exitCode, 0);
    EXPECT_EQ(Contents(folder / "青花瓷.mp3"), Service().Media("900010004"));
}

}  // namespace
}  // namespace brelloq
