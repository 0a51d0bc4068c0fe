// The files a download writes (part_file.h), on the platform's own file system: links are
// never followed, names are never replaced, Chinese names survive.

#include "download/part_file.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace brelloq::download {
namespace {

namespace fs = std::filesystem;

class PartFileTest : public ::testing::Test {
  protected:
    fs::path folder;

    void SetUp() override {
        folder = fs::temp_directory_path() /
                 (std::string("brelloq-part-file-") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    static std::string Contents(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void Write(const fs::path& file, const std::string& contents) {
        std::ofstream(file, std::ios::binary) << contents;
    }
    // A symbolic link at `link` to `target`; false when the platform does not let this
    // process make one. Windows needs a privilege or developer mode for it; Wine 8 says it
    // made one and makes nothing, so the link is looked for afterwards.
    static bool Link(const fs::path& target, const fs::path& link) {
#ifdef _WIN32
        const DWORD kind = fs::is_directory(target) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
        CreateSymbolicLinkW(link.c_str(), target.c_str(),
                            kind | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
        const DWORD attributes = GetFileAttributesW(link.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
        std::error_code error;
        fs::create_symlink(target, link, error);
        return !error;
#endif
    }
};

TEST_F(PartFileTest, MakesAppendsKeepsAndEmpties) {
    const fs::path part = folder / PathFromUtf8("晴天.mp3.part");
    LocalError error;
    {
        std::optional<PartFile> file = PartFile::Open(part, error);
        ASSERT_TRUE(file) << error.message;
        EXPECT_EQ(file->Size(), 0u);
        ASSERT_TRUE(file->Append("hello ", error)) << error.message;
        ASSERT_TRUE(file->Append("world", error)) << error.message;
        EXPECT_EQ(file->Size(), 11u);
        EXPECT_TRUE(file->Sync(error)) << error.message;
    }
    EXPECT_EQ(Contents(part), "hello world");
    std::optional<PartFile> again = PartFile::Open(part, error);
    ASSERT_TRUE(again) << error.message;
    EXPECT_EQ(again->Size(), 11u) << "an existing part keeps its bytes";
    ASSERT_TRUE(again->Append("!", error));
    ASSERT_TRUE(again->Truncate(error)) << error.message;
    ASSERT_TRUE(again->Append("new", error));
    again.reset();
    EXPECT_EQ(Contents(part), "new");
    ASSERT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    const std::u8string name = fs::directory_iterator(folder)->path().filename().u8string();
    EXPECT_EQ(std::string(name.begin(), name.end()), "晴天.mp3.part")
        << "the Chinese name survives";
}

TEST_F(PartFileTest, PublishingNeverReplaces) {
    const fs::path part = folder / "a.mp3.part";
    const fs::path file = folder / PathFromUtf8("夜曲.mp3");
    Write(part, "part");
    LocalError error;
    ASSERT_TRUE(PublishFile(part, file, error)) << error.message;
    EXPECT_EQ(Contents(file), "part");
    EXPECT_FALSE(fs::exists(part));

    Write(part, "second");
    EXPECT_FALSE(PublishFile(part, file, error));
    EXPECT_EQ(error.message, "something appeared under the name meanwhile; left alone");
    EXPECT_EQ(Contents(file), "part") << "the file already there is kept";
    EXPECT_EQ(Contents(part), "second");
}

TEST_F(PartFileTest, SmallFilesAndWhatIsInTheWay) {
    const fs::path info = folder / "a.mp3.part.info";
    LocalError error;
    ASSERT_TRUE(WriteSmallFile(info, "etag \"x\"\n", error)) << error.message;
    ASSERT_TRUE(WriteSmallFile(info, "total 5\n", error)) << error.message;
    EXPECT_EQ(ReadSmallFile(info, 100), "total 5\n");
    EXPECT_EQ(ReadSmallFile(info, 3), std::nullopt) << "larger than the limit";
    EXPECT_EQ(ReadSmallFile(folder / "missing", 100), std::nullopt);

    std::string look;
    EXPECT_EQ(KindOf(info, look), EntryKind::File);
    EXPECT_EQ(KindOf(folder / "missing", look), EntryKind::Missing);
    EXPECT_EQ(KindOf(folder / "missing" / "deeper", look), EntryKind::Missing);
    fs::create_directory(folder / "b.mp3.part");
    EXPECT_EQ(KindOf(folder / "b.mp3.part", look), EntryKind::Other);
    EXPECT_FALSE(PartFile::Open(folder / "b.mp3.part", error)) << "a folder in the way";
    EXPECT_FALSE(error.message.empty());
    EXPECT_TRUE(fs::is_directory(folder / "b.mp3.part")) << "left alone";

    RemoveEntry(info);
    RemoveEntry(info);  // missing is fine
    EXPECT_FALSE(fs::exists(info));
}

TEST_F(PartFileTest, CanWriteInTellsWhy) {
    LocalError error;
    EXPECT_TRUE(CanWriteIn(folder, error)) << error.message;
    EXPECT_TRUE(fs::is_empty(folder)) << "the probe is gone";
    EXPECT_FALSE(CanWriteIn(folder / "missing", error));
    EXPECT_FALSE(error.message.empty());
}

TEST_F(PartFileTest, LinksAreNeverFollowed) {
    const fs::path outside = folder / "outside";
    fs::create_directory(outside);
    const fs::path victim = outside / "victim.txt";
    Write(victim, "the victim's own words");
    const fs::path songs = folder / "songs";
    fs::create_directory(songs);
    if (!Link(victim, songs / "probe")) {
        GTEST_SKIP() << "this process cannot make symbolic links here (under Wine none can be "
                        "made; on Windows it takes developer mode or a privilege)";
    }
    fs::remove(songs / "probe");

    struct Case {
        const char* name;
        fs::path target;
    };
    const Case cases[] = {
        {"a link to a file outside", victim},
        {"a dangling link", outside / "made-outside.txt"},
        {"a link to a folder outside", outside},
    };
    for (const auto& c : cases) {
        const fs::path part = songs / "a.mp3.part";
        const fs::path info = songs / "a.mp3.part.info";
        ASSERT_TRUE(Link(c.target, part)) << c.name;
        std::string look;
        EXPECT_EQ(KindOf(part, look), EntryKind::Link) << c.name;
        EXPECT_EQ(ReadSmallFile(part, 1000), std::nullopt) << c.name << ": not read through";
        LocalError error;
        std::optional<PartFile> file = PartFile::Open(part, error);
        ASSERT_TRUE(file) << c.name << ": " << error.message;
        EXPECT_EQ(file->Size(), 0u) << c.name << ": a new file, not the link's target";
        ASSERT_TRUE(file->Append("mine", error)) << c.name;
        file.reset();
        EXPECT_EQ(KindOf(part, look), EntryKind::File) << c.name;
        EXPECT_EQ(Contents(part), "mine") << c.name;

        ASSERT_TRUE(Link(c.target, info)) << c.name;
        ASSERT_TRUE(WriteSmallFile(info, "total 4\n", error)) << c.name << ": " << error.message;
        EXPECT_EQ(KindOf(info, look), EntryKind::File) << c.name << ": the link itself replaced";

        ASSERT_TRUE(Link(c.target, songs / "a.mp3")) << c.name;
        EXPECT_FALSE(PublishFile(part, songs / "a.mp3", error)) << c.name;
        EXPECT_EQ(KindOf(songs / "a.mp3", look), EntryKind::Link) << c.name << ": left alone";
        RemoveEntry(songs / "a.mp3");
        RemoveEntry(part);
        RemoveEntry(info);
        EXPECT_TRUE(fs::is_empty(songs)) << c.name << ": links removed, never their targets";

        EXPECT_EQ(Contents(victim), "the victim's own words") << c.name;
        EXPECT_FALSE(fs::exists(outside / "made-outside.txt")) << c.name;
        EXPECT_TRUE(fs::is_directory(outside)) << c.name;
    }
}

}  // namespace
}  // namespace brelloq::download
