// brelloq-cli download of a list whose pages hold a damaged record: every file holds the
// audio of the song it is named for, or is not saved and says why. Files named by a
// template, with or without tags, and the folder's record of them.

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "cli/download_fixture.h"
#include "download/folder_record.h"

namespace brelloq {
namespace {

using testing::Service;

// The third of six records has no work id: the list shows every later work id and format
// one row up (as the window does), but each saved file is its own song's audio.
TEST_F(DownloadTest, ARecordWithoutAWorkIdPutsNoSongUnderAnotherName) {
    const CliRun run = Download("20000017");
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_EQ(Files(), (std::set<std::string>{"song0000.mp3", "song0001.mp3", "song0003.mp3",
                                              "song0005.mp3"}));
    const std::pair<const char*, const char*> saved[] = {{"song0000.mp3", "900040001"},
                                                         {"song0001.mp3", "900040002"},
                                                         {"song0003.mp3", "900040004"},
                                                         {"song0005.mp3", "900040006"}};
    for (const auto& [file, work] : saved) {
        EXPECT_TRUE(Contents(folder / file) == Service().Media(work)) << file << " holds " << work;
    }
    EXPECT_NE(run.out.find("song0002: not saved: its record on the song list has no work id"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("skipped  song0004: a video"), std::string::npos)
        << "the record's own format: " << run.out;
    EXPECT_NE(run.out.find("4 saved, 0 already there, 1 videos skipped, 1 failed"),
              std::string::npos)
        << run.out;
}

// --name with --items and --match, --no-tags, and the record the folder keeps; a later run
// with another template finds every file present.
TEST_F(DownloadTest, ATemplateNamesTheFilesAndTheRecordKeepsThem) {
    CliRun run = Download("48151623", {"--name", "{index}. {singer} - {title} [{id}]", "--items",
                                       "1-2", "--no-tags"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(Files(), (std::set<std::string>{"1. 小雨同学 - 晴天 [900010001].mp3",
                                              "2. 小雨同学 - 稻香 [900010002].mp3"}));
    std::ifstream raw(folder / "2. 小雨同学 - 稻香 [900010002].mp3", std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(raw), {}) ==
                Service().Media("900010002"))
        << "--no-tags keeps the service's bytes";
    EXPECT_EQ(download::FolderRecord::Read(folder).NameOf("900010001"),
              "1. 小雨同学 - 晴天 [900010001].mp3");

    run = Download("48151623", {"--match", "晴天"});
    EXPECT_NE(run.out.find("0 saved, 1 already there"), std::string::npos) << run.out;
    EXPECT_EQ(Files().size(), 2u) << "known by its work id, whatever the template names it";
}

TEST_F(DownloadTest, AWrongTemplateIsAUsageError) {
    for (const char* pattern : {"{artist}", "{title", "title}"}) {
        const testing::ProcessRun run =
            testing::RunProcess({BRELLOQ_CLI, "download", "http://changba.com/u/48151623", "--dir",
                                 folder.string(), "--name", pattern});
        EXPECT_EQ(run.exitCode, 64) << pattern;
        EXPECT_TRUE(run.err.starts_with("brelloq-cli: ")) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    }
    EXPECT_EQ(Service().RequestCount("/"), 0) << "nothing asked of the service";
    EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace brelloq
