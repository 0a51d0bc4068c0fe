// brelloq-cli download against a hostile network and a careless user: links in the folder,
// servers that lie about ranges or change files, absurd waits, folders that cannot be
// written. Nothing wrong is ever reported as saved.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "download/tags.h"
#include "support/child_process.h"
#include "support/sample_service_env.h"

namespace brelloq {
namespace {

using namespace std::chrono_literals;
using sample::Fault;
using testing::Service;
namespace fs = std::filesystem;

constexpr char kSinger[] = "48151623";  // five audio recordings, two videos
constexpr char kWork[] = "900010001";   // 晴天
// The path the sample service serves for kWork's audio; faults and scripted answers are set on it.
constexpr char kMedia[] = "/media/900010001.mp3";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Each test gets its own root in the temporary directory, named by process id and test name, with
// the download folder inside it. A relative link such as "../victim.txt" therefore stays within
// root, and TearDown removes everything a test made.
class HostileDownload : public testing::SampleServiceTest {
  protected:
    fs::path root;    // holds the folder and the files a link could reach
    fs::path folder;  // --dir

    void SetUp() override {
        SampleServiceTest::SetUp();
        root = fs::temp_directory_path() /
               ("brelloq-hostile-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears whatever an earlier run with the same process id and test name left behind.
        fs::remove_all(root);
        folder = root / "songs";
        fs::create_directories(folder);
    }
    void TearDown() override {
        // Detaches a tmpfs that a test mounted on the folder before root is removed. Where nothing
        // is mounted, the call fails and its result is ignored.
        umount2(folder.c_str(), MNT_DETACH);  // where a test mounted one
        fs::remove_all(root);
        SampleServiceTest::TearDown();
    }

    // The CLI binary comes first. Each --connect-to mapping from the sample service and its
    // --cacert follow, so the CLI's requests reach the local service and its certificate is
    // accepted.
    static std::vector<std::string> Arguments(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), BRELLOQ_CLI);
        for (const auto& mapping : Service().ConnectTo()) {
            arguments.insert(arguments.end(), {"--connect-to", mapping});
        }
        arguments.insert(arguments.end(), {"--cacert", Service().CaFile()});
        return arguments;
    }

    testing::ProcessRun Download(const std::string& singer = kSinger) {
        return testing::RunProcess(
            Arguments({"download", "http://changba.com/u/" + singer, "--dir", folder.string()}));
    }

    // A file's bytes; for a saved recording (NAME.mp3), its audio: the bytes after the tag
    // the saving put in front, which are the service's.
    static std::string Contents(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        return file.extension() == ".mp3" ? std::string(download::WithoutTag(bytes)) : bytes;
    }

    static void Write(const fs::path& file, const std::string& contents) {
        std::ofstream(file, std::ios::binary) << contents;
    }

    // What the folder holds but its record of what was saved (brelloq-saved.tsv).
    std::set<std::string> Files() const {
        std::set<std::string> files;
        for (const auto& entry : fs::directory_iterator(folder)) {
            files.insert(entry.path().filename().string());
        }
        files.erase("brelloq-saved.tsv");
        return files;
    }

    // A part of half the file, as a broken first run leaves it, with what it knows: the
    // transfer breaks halfway, and the try after it meets an error page.
    void LeaveHalfAPart() {
        Service().SetFault(kMedia, Fault::Http500);
        Service().SetFault(kMedia, Fault::ResetMidBody, 1);
        // The recording fails in this first run, so it exits with 1 and leaves the part.
        ASSERT_EQ(Download().exitCode, 1);
        // Faults are cleared and counters reset so the next run meets a working service and only
        // its own requests are counted.
        Service().ClearFaults();
        Service().ResetCounters();
        ASSERT_EQ(fs::file_size(folder / "晴天.mp3.part"), Service().MediaSize(kWork) / 2);
    }
};

TEST_F(HostileDownload, LinksInTheFolderAreNeverFollowed) {
    const std::string victim = "the victim's own words";
    struct Case {
        const char* name;
        std::string entry;   // in the folder
        std::string target;  // what the link points at, relative to the folder
        bool saved;
    };
    const Case cases[] = {
        {"a link at the part name, to a file outside", "晴天.mp3.part", "../victim.txt", true},
        {"a dangling link at the part name", "晴天.mp3.part", "../made-outside.txt", true},
        {"a link at the file's own name", "晴天.mp3", "../victim.txt", false},
        {"a link at the part's information", "晴天.mp3.part.info", "../victim.txt", true},
    };
    // Every case rebuilds the folder and the outside file, and it removes made-outside.txt, so no
    // case sees what an earlier one left.
    for (const auto& c : cases) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        Write(root / "victim.txt", victim);
        fs::remove(root / "made-outside.txt");
        // A relative link target is resolved from the link's own directory, so "../victim.txt"
        // points at root/victim.txt.
        fs::create_symlink(c.target, folder / c.entry);

        const testing::ProcessRun run = Download();
        // Whatever happens, nothing is written through the link: the outside file keeps its words
        // and the dangling target is never created.
        EXPECT_EQ(Contents(root / "victim.txt"), victim) << c.name;
        EXPECT_FALSE(fs::exists(root / "made-outside.txt")) << c.name;
        // A link at the part or its information is set aside and the recording is saved as a
        // regular file holding the service's bytes. A link at the final name is left alone, and
        // the run reports the failure and exits with 1.
        if (c.saved) {
            EXPECT_EQ(run.exitCode, 0) << c.name << "\n" << run.out;
            EXPECT_FALSE(fs::is_symlink(folder / "晴天.mp3")) << c.name;
            EXPECT_EQ(Contents(folder / "晴天.mp3"), Service().Media(kWork)) << c.name;
        } else {
            EXPECT_EQ(run.exitCode, 1) << c.name;
            EXPECT_TRUE(fs::is_symlink(folder / "晴天.mp3")) << c.name << ": left alone";
            EXPECT_TRUE(Contains(run.out, "failed   晴天.mp3: a symbolic link is in the way"))
                << run.out;
        }
    }
}

// The server answers a resumption with a range that is not the rest of the part. The part
// is never spliced: it starts afresh, and the file that is saved is the server's file.
TEST_F(HostileDownload, ARangeThatDoesNotFitThePartIsNeverSpliced) {
    struct Case {
        const char* name;
        // Builds the Content-Range the server sends back. With total 1000 and half 500, the first
        // three cases give "bytes 400-999/1000", "bytes 500-998/1000" and "bytes 500-1000/1001";
        // the last case sends no header.
        std::function<std::string(std::size_t half, std::size_t total)> contentRange;
    };
    const Case cases[] = {
        {"a range that starts elsewhere",
         [](std::size_t half, std::size_t total) {
             return "bytes " + std::to_string(half - 100) + "-" + std::to_string(total - 1) + "/" +
                    std::to_string(total);
         }},
        {"a range that ends short",
         [](std::size_t half, std::size_t total) {
             return "bytes " + std::to_string(half) + "-" + std::to_string(total - 2) + "/" +
                    std::to_string(total);
         }},
        {"another total than the part was begun with",
         [](std::size_t half, std::size_t total) {
             return "bytes " + std::to_string(half) + "-" + std::to_string(total) + "/" +
                    std::to_string(total + 1);
         }},
        {"no range at all", [](std::size_t, std::size_t) { return std::string(); }},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        // Each case starts from a fresh half part, made by a broken run.
        LeaveHalfAPart();
        const std::string body = Service().Media(kWork);
        // A request without a Range gets the whole file with 200. A resumption gets 206 with the
        // real second half as its body, but under a Content-Range that does not fit the part.
        Service().SetAnswer(kMedia, [&](const sample::ScriptedRequest& request) {
            if (request.range.empty()) {
                return sample::ScriptedAnswer{200, {{"Content-Type", "audio/mpeg"}}, body};
            }
            const std::size_t half = body.size() / 2;
            sample::ScriptedAnswer lie{206, {{"Content-Type", "audio/mpeg"}}, body.substr(half)};
            if (const std::string range = c.contentRange(half, body.size()); !range.empty()) {
                lie.headers.emplace_back("Content-Range", range);
            }
            return lie;
        });
        const testing::ProcessRun run = Download();
        EXPECT_EQ(run.exitCode, 0) << c.name << "\n" << run.out;
        EXPECT_EQ(Contents(folder / "晴天.mp3"), body) << c.name;
        const auto log = Service().RequestLog();
        std::vector<std::string> ranges;
        for (const auto& request : log) {
            if (request.target == kMedia) {
                ranges.push_back(request.range);
            }
        }
        // Exactly two requests to the media path are expected: the resumption asking for the bytes
        // from half onward, then, after its answer was refused, a request with no range for the
        // whole file.
        EXPECT_EQ(ranges,
                  (std::vector<std::string>{"bytes=" + std::to_string(body.size() / 2) + "-", ""}))
            << c.name << ": one resumption, refused, then the whole file";
        Service().ClearFaults();
    }
}

TEST_F(HostileDownload, AFileThatChangedOnTheServerIsFetchedWhole) {
    LeaveHalfAPart();
    // The server's file changes after half of the old one was kept in the part.
    Service().SetMediaRevision(kWork, 1);
    ASSERT_EQ(Download().exitCode, 0);
    EXPECT_EQ(Contents(folder / "晴天.mp3"), Service().Media(kWork)) << "no old head, new tail";
    std::vector<sample::ScriptedRequest> asked;
    for (const auto& request : Service().RequestLog()) {
        if (request.target == kMedia) {
            asked.push_back(request);
        }
    }
    // A single request: the resumption carried an If-Range validator, so the changed file came
    // back whole in answer to it and no second request was needed.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].range, "bytes=" + std::to_string(Service().MediaSize(kWork) / 2) + "-")
        << "it did ask to resume";
    EXPECT_FALSE(asked[0].ifRange.empty()) << "with the validator it had";
}

TEST_F(HostileDownload, AResumptionAsksForTheRestAndGetsIt) {
    LeaveHalfAPart();
    ASSERT_EQ(Download().exitCode, 0);
    EXPECT_EQ(Contents(folder / "晴天.mp3"), Service().Media(kWork));
    const auto log = Service().RequestLog();
    // The first request for the media path in this run is the resumption.
    const auto resumed = std::find_if(log.begin(), log.end(),
                                      [](const auto& request) { return request.target == kMedia; });
    ASSERT_NE(resumed, log.end());
    EXPECT_EQ(resumed->range, "bytes=" + std::to_string(Service().MediaSize(kWork) / 2) + "-");
    EXPECT_EQ(Service().RequestCount(kMedia), 1) << "the rest, not the whole file again";
    EXPECT_FALSE(fs::exists(folder / "晴天.mp3.part.info")) << "nothing left beside the file";
}

TEST_F(HostileDownload, AnAddressThatNamesAnotherKindOfFileIsStillSavedAsAudio) {
    // The work's page names an address whose path ends in ".sh"; ".mp3" appears only in its query.
    Service().SetAnswer("/s/" + std::string(kWork), [](const sample::ScriptedRequest&) {
        return sample::ScriptedAnswer{
            200, {}, R"(<script>var a="http://changba.com/media/x.sh?.mp3";</script>)"};
    });
    Service().SetAnswer("/media/x.sh", [](const sample::ScriptedRequest&) {
        return sample::ScriptedAnswer{200, {{"Content-Type", "audio/mpeg"}}, "ID3 not a script"};
    });
    const testing::ProcessRun run = Download();
    EXPECT_EQ(run.exitCode, 0) << run.out;
    // Read raw rather than through Contents, because nothing was put in front of this body.
    std::ifstream saved(folder / "晴天.mp3", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "ID3 not a script")
        << "no MPEG audio: saved as it came, untagged";
    EXPECT_NE(run.out.find("untagged: not MPEG audio"), std::string::npos) << run.out;
    // Whatever the address names, no file in the folder has an extension other than ".mp3".
    for (const auto& file : Files()) {
        EXPECT_TRUE(file.ends_with(".mp3")) << file;
    }
}

TEST_F(HostileDownload, WaitsAskedForAreBounded) {
    struct Case {
        const char* name;
        std::string retryAfter;  // empty: an HTTP date two seconds after the case begins
        bool saved;
        int requests;
    };
    // An HTTP date in UTC, in the form "Sun, 06 Nov 1994 08:49:37 GMT", two seconds from now.
    const auto inTwoSeconds = [] {
        const std::time_t when = std::time(nullptr) + 2;
        char text[64];
        std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", std::gmtime(&when));
        return std::string(text);
    };
    // Waits of an hour or more, including values too large for 64 bits, are refused after one
    // request. A wait of about a second, given as a number or as a date, is kept and followed by a
    // second request.
    const Case cases[] = {
        {"an hour", "3600", false, 1},
        {"twenty digits", "99999999999999999999", false, 1},
        {"just past 64 bits", "9223372036854775808", false, 1},
        {"a date two seconds away", "", true, 2},
        {"a second", "1", true, 2},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        Service().ClearFaults();
        Service().ResetCounters();
        // The answer lambda copies its captures, so the counter is shared through this pointer to
        // count requests across calls.
        auto answered = std::make_shared<std::atomic<int>>(0);
        const std::string body = Service().Media(kWork);
        // Dated when the case begins: the cases before it may take seconds on a slow machine.
        const std::string retryAfter = c.retryAfter.empty() ? inTwoSeconds() : c.retryAfter;
        Service().SetAnswer(kMedia, [=](const sample::ScriptedRequest&) {
            // Only the first request is told to wait; every later one gets the file.
            if ((*answered)++ == 0) {
                return sample::ScriptedAnswer{429, {{"Retry-After", retryAfter}}, "busy"};
            }
            return sample::ScriptedAnswer{200, {{"Content-Type", "audio/mpeg"}}, body};
        });
        const auto start = std::chrono::steady_clock::now();
        const testing::ProcessRun run = Download();
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(fs::exists(folder / "晴天.mp3"), c.saved) << c.name << "\n" << run.out;
        EXPECT_EQ(Service().RequestCount(kMedia), c.requests) << c.name;
        if (!c.saved) {
            EXPECT_TRUE(Contains(run.out, "the server asked to wait " + c.retryAfter + " s"))
                << c.name << "\n"
                << run.out;
            // Ten seconds is far below the hour asked for, so the run gave up without waiting.
            EXPECT_LT(took, 10s) << c.name << ": failed at once";
        } else {
            EXPECT_TRUE(Contains(run.out, "waiting  晴天.mp3: busy (HTTP 429), trying again in"))
                << c.name << "\n"
                << run.out;
            // Slightly under a second leaves room for the one-second resolution of the date.
            EXPECT_GE(took, 900ms) << c.name << ": the wait was kept";
        }
    }
}

TEST_F(HostileDownload, AFolderThatCannotBeWrittenIsSaidSoAtOnce) {
    // A file where the folder should be.
    Write(root / "not-a-folder", "x");
    // A folder under a regular file cannot be created. The run fails with exit code 6 before any
    // media is requested.
    testing::ProcessRun run =
        testing::RunProcess(Arguments({"download", "http://changba.com/u/" + std::string(kSinger),
                                       "--dir", (root / "not-a-folder" / "songs").string()}));
    EXPECT_EQ(run.exitCode, 6);
    EXPECT_TRUE(Contains(run.err, "cannot create")) << run.err;
    EXPECT_EQ(Service().RequestCount("/media/"), 0);

    // A read-only file system (root ignores file permissions, not this).
    if (mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(errno);
    }
    run = Download();
    EXPECT_EQ(run.exitCode, 6);
    EXPECT_TRUE(Contains(run.err, "Read-only file system")) << run.err;
    EXPECT_EQ(Service().RequestCount("/media/"), 0) << "nothing fetched that cannot be kept";
}

TEST_F(HostileDownload, AFullDiskStopsTheRunWithItsRealCause) {
    // A 16 KiB tmpfs fills during the first recording, and one job makes the recordings go one at
    // a time.
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16k") != 0) {
        GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(errno);
    }
    const testing::ProcessRun run =
        testing::RunProcess(Arguments({"download", "http://changba.com/u/" + std::string(kSinger),
                                       "--dir", folder.string(), "--jobs", "1"}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.out, "No space left on device")) << run.out;
    EXPECT_FALSE(Contains(run.out, "broke off")) << "a local error is not a network error";
    // After the disk fills, the recordings left are reported as not tried, with the same cause.
    EXPECT_TRUE(Contains(run.out, "not tried: No space left on device")) << run.out;
    EXPECT_TRUE(Contains(run.err, "stopped early")) << run.err;
    EXPECT_LE(Service().RequestCount("/media/"), 2) << "no file fetched again and again";
    // Only pieces that were not completed may remain, never a file named as saved.
    for (const auto& file : Files()) {
        EXPECT_FALSE(file.ends_with(".mp3")) << file << " is not whole, so not saved";
    }
}

}  // namespace
}  // namespace brelloq
