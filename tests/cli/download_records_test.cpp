// brelloq-cli download of a list whose pages hold a damaged record: every file holds the
// audio of the song it is named for, or is not saved and says why.

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "cli/download_fixture.h"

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

}  // namespace
}  // namespace brelloq
