// The folder's record of what it holds, and the tags inside saved files, read back with
// TagLib frame by frame.

#include "download/folder_record.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "download/tags.h"
#include "sample_mp3.h"

namespace brelloq::download {
namespace {

namespace fs = std::filesystem;

class FolderRecordTest : public ::testing::Test {
  protected:
    fs::path folder = fs::temp_directory_path() /
                      ("brelloq-record-" + std::to_string(getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override {
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string Read(const fs::path& file) const {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void Write(const fs::path& file, std::string_view bytes) const {
        std::ofstream(file, std::ios::binary) << bytes;
    }
};

TEST_F(FolderRecordTest, ReadsWhatItWroteAndPassesOverTheRest) {
    const FolderRecord record = FolderRecord::Parse(
        "# a comment\n"
        "900000001\t晴天.mp3\n"
        "900000002\t稻香.mp3\r\n"     // edited on Windows
        "900000003\t../escape.mp3\n"  // not a plain name
        "900000004\tCON.mp3\n"        // a device
        "90000/0005\tx.mp3\n"         // not a work id
        "no tab here\n"
        "900000001\t晴天 (live).mp3\n"  // the work's later name holds
        "900000006\t稻香.mp3\n"         // the name's later work holds
        "900000007\tcut.mp3");          // no line break: not whole
    EXPECT_EQ(record.Names(), (std::map<std::string, std::string>{{"900000001", "晴天 (live).mp3"},
                                                                  {"900000006", "稻香.mp3"}}));
    EXPECT_EQ(record.NameOf("900000002"), "");
}

// Appending makes the file with its comment line first; lines of several writers at once,
// threads and processes, all arrive whole.
TEST_F(FolderRecordTest, TwoSaversAppendingLoseNoLine) {
    constexpr int kLines = 300;
    auto append = [this](const std::string& prefix) {
        for (int i = 0; i < kLines; ++i) {
            LocalError error;
            ASSERT_TRUE(FolderRecord::Append(folder, prefix + std::to_string(i),
                                             prefix + std::to_string(i) + " 晴天.mp3", error))
                << error.message;
        }
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        append("3");
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    std::thread other(append, "2");
    append("1");
    other.join();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);

    const std::string text = Read(folder / kRecordFileName);
    EXPECT_TRUE(text.starts_with("# ")) << "the file begins with what it is";
    EXPECT_EQ(text.find("# ", 1), std::string::npos) << "once";
    const FolderRecord record = FolderRecord::Read(folder);
    EXPECT_EQ(record.Names().size(), 3u * kLines);
    EXPECT_EQ(record.NameOf("2299"), "2299 晴天.mp3");
}

// A writer that keeps the lock is not waited for without end: the line is given up (the
// file it stands for is found again by its tag or its name).
TEST_F(FolderRecordTest, ALockHeldOnIsNotWaitedForWithoutEnd) {
    LocalError error;
    ASSERT_TRUE(FolderRecord::Append(folder, "1", "a.mp3", error));
    const int held = ::open((folder / kRecordFileName).c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &lock), 0);
    EXPECT_FALSE(FolderRecord::Append(folder, "2", "b.mp3", error));
    EXPECT_EQ(error.message, "another program holds the file");
    ::close(held);
    EXPECT_TRUE(FolderRecord::Append(folder, "3", "c.mp3", error)) << "let go, it is written";
    EXPECT_EQ(FolderRecord::Read(folder).Names().size(), 2u);
}

TEST_F(FolderRecordTest, NeverWritesThroughALink) {
    const fs::path elsewhere = folder / "elsewhere.txt";
    Write(elsewhere, "keep");
    fs::create_symlink(elsewhere, folder / kRecordFileName);
    LocalError error;
    EXPECT_FALSE(FolderRecord::Append(folder, "1", "a.mp3", error));
    EXPECT_EQ(Read(elsewhere), "keep");
}

// The tag as a phone or Windows reads it: ID3v2.3, Latin-1 where the text is, UTF-16
// elsewhere, no ID3v1, and the service's audio byte for byte after it.
TEST_F(FolderRecordTest, TagsReadBackFrameByFrame) {
    const std::string audio(sample::SampleMp3());
    const std::optional<std::string> tagged =
        Tagged(audio, {.title = "晴天",
                       .singer = "Jay Chou",
                       .workId = "900000124",
                       .page = "http://changba.com/s/900000124"});
    ASSERT_TRUE(tagged);
    EXPECT_EQ(WithoutTag(*tagged), audio) << "the audio after the tag is the service's";
    ASSERT_GE(tagged->size(), 10u);
    EXPECT_EQ(tagged->substr(0, 4), std::string("ID3\x03", 4)) << "version 2.3";
    EXPECT_FALSE(tagged->ends_with(std::string_view("TAG").data()));

    TagLib::ByteVector bytes(tagged->data(), static_cast<unsigned>(tagged->size()));
    TagLib::ByteVectorStream stream(bytes);
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance());
    ASSERT_TRUE(file.isValid());
    EXPECT_FALSE(file.hasID3v1Tag());
    EXPECT_FALSE(file.hasAPETag());
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->header()->majorVersion(), 3u);
    auto text = [&](const char* id) {
        const auto& frames = tag->frameList(id);
        EXPECT_EQ(frames.size(), 1u) << id;
        return dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frames.front());
    };
    EXPECT_EQ(text("TIT2")->toString().to8Bit(true), "晴天");
    EXPECT_EQ(text("TIT2")->textEncoding(), TagLib::String::UTF16);
    EXPECT_EQ(text("TPE1")->toString().to8Bit(true), "Jay Chou");
    EXPECT_EQ(text("TPE1")->textEncoding(), TagLib::String::Latin1);
    auto* workId = TagLib::ID3v2::UserTextIdentificationFrame::find(tag, "Work ID");
    ASSERT_NE(workId, nullptr);
    EXPECT_EQ(workId->fieldList()[1].to8Bit(true), "900000124");
    ASSERT_EQ(tag->frameList("WOAF").size(), 1u);
    EXPECT_EQ(tag->frameList("WOAF").front()->toString().to8Bit(true),
              "http://changba.com/s/900000124");

    Write(folder / "x.mp3", *tagged);
    const std::optional<TagFields> read = ReadTag(folder / "x.mp3");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->title, "晴天");
    EXPECT_EQ(read->singer, "Jay Chou");
    EXPECT_EQ(read->workId, "900000124");
    EXPECT_EQ(read->page, "http://changba.com/s/900000124");
}

// Tagging twice replaces the program's own frames; an empty singer leaves no frame.
TEST_F(FolderRecordTest, TaggingAgainReplacesTheFrames) {
    const std::string audio(sample::SampleMp3());
    const auto once = Tagged(audio, {.title = "a", .singer = "b", .workId = "1"});
    ASSERT_TRUE(once);
    const auto twice = Tagged(*once, {.title = "晴天", .workId = "2"});
    ASSERT_TRUE(twice);
    EXPECT_EQ(WithoutTag(*twice), audio);
    Write(folder / "x.mp3", *twice);
    const auto read = ReadTag(folder / "x.mp3");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->title, "晴天");
    EXPECT_EQ(read->singer, "");
    EXPECT_EQ(read->workId, "2");
}

TEST_F(FolderRecordTest, WhatIsNoMpegAudioIsNotTagged) {
    for (const std::string& bytes :
         {std::string(), std::string("ID3 not a script"), std::string(5000, 'x'),
          std::string("<html>not found</html>")}) {
        EXPECT_FALSE(Tagged(bytes, {.title = "x"})) << bytes.substr(0, 20);
    }
    Write(folder / "plain.mp3", "no tag at all");
    EXPECT_FALSE(ReadTag(folder / "plain.mp3"));
    EXPECT_FALSE(ReadTag(folder / "missing.mp3"));
    EXPECT_EQ(WithoutTag(std::string("ID3\x03\0\0\x7f\x7f\x7f\x7f", 10)), "")
        << "a tag longer than the file";
}

// Files saved before the folder had a record are known by the work id in their tag.
TEST_F(FolderRecordTest, TaggedFilesOutsideTheRecordAreFound) {
    const std::string audio(sample::SampleMp3());
    Write(folder / "old name.mp3", *Tagged(audio, {.title = "晴天", .workId = "900000001"}));
    Write(folder / "recorded.mp3", *Tagged(audio, {.title = "稻香", .workId = "900000002"}));
    Write(folder / "untagged.mp3", audio);
    fs::create_symlink(folder / "old name.mp3", folder / "link.mp3");
    LocalError error;
    ASSERT_TRUE(FolderRecord::Append(folder, "900000002", "recorded.mp3", error));
    const FolderRecord record = FolderRecord::Read(folder);
    EXPECT_EQ(record.TaggedButUnrecorded(folder),
              (std::map<std::string, std::string>{{"900000001", "old name.mp3"}}));
}

}  // namespace
}  // namespace brelloq::download
