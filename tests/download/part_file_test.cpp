// The files a download writes (part_file.h), on the platform's own file system: links are
// never followed, names are never replaced, Chinese names survive.

#include "download/part_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "download/held_part.h"

namespace brelloq::download {
namespace {

namespace fs = std::filesystem;

// Gives each test its own scratch folder in the system temp directory, named after the test, so
// tests never see each other's files and real paths, links and names are exercised on the
// platform's own file system.
class PartFileTest : public ::testing::Test {
  protected:
    // Scratch folder of the running test; every path a test touches is built under it and removed
    // with it.
    fs::path folder;

    void SetUp() override {
        folder = fs::temp_directory_path() /
                 (std::string("brelloq-part-file-") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes whatever an earlier run left behind, for example one killed before TearDown, so
        // every test starts from an empty folder.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        // The error_code overload keeps TearDown from throwing; a folder that cannot be removed
        // stays in the temp directory without failing the test.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    static std::string Contents(const fs::path& file) {
        // Binary mode returns the bytes unchanged on Windows as well; a missing or unreadable file
        // reads as an empty string.
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void Write(const fs::path& file, const std::string& contents) {
        // The temporary stream is destroyed at the end of this statement, so the bytes are flushed
        // and the file closed before the caller's next line runs.
        std::ofstream(file, std::ios::binary) << contents;
    }
    // A symbolic link at `link` to `target`; false when the platform does not let this
    // process make one. Windows needs a privilege or developer mode for it; Wine 8 says it
    // made one and makes nothing, so the link is looked for afterwards.
    static bool Link(const fs::path& target, const fs::path& link) {
#ifdef _WIN32
        // A link to a folder needs the directory flag on Windows; for a dangling target
        // is_directory is false, so a file link is made.
        const DWORD kind = fs::is_directory(target) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
        // The call's own result is not trusted; whether a link now exists is judged by the
        // attribute check below.
        CreateSymbolicLinkW(link.c_str(), target.c_str(),
                            kind | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
        const DWORD attributes = GetFileAttributesW(link.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
        std::error_code error;
        // The error_code overload turns a refusal into false instead of an exception, so the
        // caller can skip rather than fail.
        fs::create_symlink(target, link, error);
        return !error;
#endif
    }
};

// Open on a missing part creates it empty, appends add up (6 + 5 = 11 bytes), reopening keeps
// those 11, and Truncate empties the file so the next append gives "new", not "hello world!new".
TEST_F(PartFileTest, MakesAppendsKeepsAndEmpties) {
    // Built from UTF-8 so the same Chinese name is used on every platform, including Windows where
    // paths are wide.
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
    // Read only after the scope above has closed the file, so everything written is on the disk.
    EXPECT_EQ(Contents(part), "hello world");
    std::optional<PartFile> again = PartFile::Open(part, error);
    ASSERT_TRUE(again) << error.message;
    EXPECT_EQ(again->Size(), 11u) << "an existing part keeps its bytes";
    ASSERT_TRUE(again->Append("!", error));
    ASSERT_TRUE(again->Truncate(error)) << error.message;
    ASSERT_TRUE(again->Append("new", error));
    // Closing before reading, so the file holds exactly what the last append left.
    again.reset();
    EXPECT_EQ(Contents(part), "new");
    // Exactly one entry: opening, truncating and closing leave nothing else in the folder next to
    // the part.
    ASSERT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    // u8string gives the name's UTF-8 bytes, copied into a std::string so it compares with the
    // narrow literal byte for byte.
    const std::u8string name = fs::directory_iterator(folder)->path().filename().u8string();
    EXPECT_EQ(std::string(name.begin(), name.end()), "晴天.mp3.part")
        << "the Chinese name survives";
}

// A part is held by one opener at a time, in this process or another; the hold goes with
// its file's closing, and is kept through a rename.
TEST_F(PartFileTest, OneOpenerHoldsAPart) {
    const fs::path part = folder / PathFromUtf8("晴天.mp3.part");
    LocalError error;
    std::optional<PartFile> first = PartFile::Open(part, error);
    ASSERT_TRUE(first) << error.message;
    ASSERT_TRUE(first->Append("first", error));

    LocalError refused;
    // The first PartFile is still open, so a second Open of the same path is refused.
    EXPECT_FALSE(PartFile::Open(part, refused)) << "held: no second opener";
    // inUse marks the refusal as "held", apart from other failures; wholeFolder stays false for
    // it.
    EXPECT_TRUE(refused.inUse) << refused.message;
    EXPECT_FALSE(refused.wholeFolder);

    const fs::path file = folder / PathFromUtf8("晴天.mp3");
    // The rename succeeds while the part is still open and held.
    ASSERT_TRUE(PublishFile(part, file, error)) << "renamed while held: " << error.message;
    EXPECT_FALSE(fs::exists(part));
    // Closing after the rename leaves the bytes under the new name.
    first.reset();
    EXPECT_EQ(Contents(file), "first");

    // Nothing is left under the part name, so Open makes a new, empty part there.
    std::optional<PartFile> next = PartFile::Open(part, error);
    ASSERT_TRUE(next) << "a new part under the old name: " << error.message;
    EXPECT_EQ(next->Size(), 0u);
    next.reset();
    // Closing next released its hold, so this Open is not refused.
    std::optional<PartFile> again = PartFile::Open(part, error);
    EXPECT_TRUE(again) << "let go: " << error.message;
}

#ifndef _WIN32
// A process that dies holding a part leaves no hold behind.
TEST_F(PartFileTest, AHoldEndsWithItsProcess) {
    const fs::path part = folder / "a.mp3.part";
    // The child sends one byte through this pipe, 'y' if its Open succeeded, and the parent's read
    // blocks until then, so the parent checks only once the child holds the part.
    int held[2];
    ASSERT_EQ(pipe(held), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        LocalError error;
        std::optional<PartFile> file = PartFile::Open(part, error);
        const char said = file ? 'y' : 'n';
        (void)!write(held[1], &said, 1);
        pause();  // held until killed
        // _exit rather than exit, so the forked copy never runs the parent's exit-time handlers or
        // destructors.
        _exit(0);
    }
    char said = 0;
    ASSERT_EQ(read(held[0], &said, 1), 1);
    ASSERT_EQ(said, 'y');
    LocalError error;
    EXPECT_FALSE(PartFile::Open(part, error)) << "the other process holds it";
    EXPECT_TRUE(error.inUse);

    // SIGKILL gives the child no chance to close the file itself; the hold must end with the
    // process, and waitpid makes sure it is gone before the part is opened again.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(held[0]);
    close(held[1]);
    EXPECT_TRUE(PartFile::Open(part, error)) << "its hold went with it: " << error.message;
}
#endif

// A held part takes its file's name only when its bytes on the disk are the whole file's;
// otherwise it is dropped and the name stays free.
TEST_F(PartFileTest, APartIsPublishedOnlyWhole) {
    const fs::path file = folder / PathFromUtf8("晴天.mp3");
    const fs::path part = folder / PathFromUtf8("晴天.mp3.part");
    // The information file the held part keeps beside it; each round checks it is gone along with
    // the part.
    const fs::path info = folder / PathFromUtf8("晴天.mp3.part.info");
    LocalError error;
    {
        // Taken by the file's final name; the part and its information file sit beside it under
        // the longer names above.
        std::optional<HeldPart> held = HeldPart::Take(file, error);
        ASSERT_TRUE(held) << error.message;
        // PartInfo of ETag, date and total: here a strong ETag, no date and a total of 5 bytes.
        ASSERT_TRUE(held->Restart({"\"e\"", "", 5}, error)) << error.message;
        ASSERT_TRUE(held->Append("abc", error));
        LocalError second;
        // While the first HeldPart lives, a second Take of the same file is refused as in use.
        EXPECT_FALSE(HeldPart::Take(file, second));
        EXPECT_TRUE(second.inUse);

        // Publish returns a failure, or nothing when it publishes; here only 3 of the 5 bytes are
        // on the disk.
        const auto failure = held->Publish(5, std::nullopt);
        ASSERT_TRUE(failure) << "3 bytes of 5";
        EXPECT_EQ(failure->reason,
                  "the part holds 3 bytes on the disk, not the 5 of the whole file");
        EXPECT_FALSE(failure->local);
    }
    // After a failed Publish and the end of the scope, neither the file, the part nor its
    // information remains.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(part)) << "known to be wrong: dropped";
    EXPECT_FALSE(fs::exists(info));

#ifndef _WIN32
    // Something that ignores the hold writes to the part meanwhile: the count kept in
    // memory says whole, the disk does not.
    {
        std::optional<HeldPart> held = HeldPart::Take(file, error);
        ASSERT_TRUE(held) << error.message;
        ASSERT_TRUE(held->Append("abcde", error));
        // A second handle appends 4 bytes the HeldPart never counted: 5 counted, 9 on the disk.
        std::ofstream(part, std::ios::binary | std::ios::app) << "tail";
        // Publish compares the size on the disk, not the count in memory, so 9 against 5 is
        // refused.
        const auto failure = held->Publish(5, std::nullopt);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->reason,
                  "the part holds 9 bytes on the disk, not the 5 of the whole file");
    }
    EXPECT_FALSE(fs::exists(file));
#endif

    std::optional<HeldPart> held = HeldPart::Take(file, error);
    ASSERT_TRUE(held) << error.message;
    ASSERT_TRUE(held->Restart({"\"e\"", "", 5}, error));
    ASSERT_TRUE(held->Append("abcde", error));
    // An empty result means published: the part is renamed to the file and its information
    // removed.
    EXPECT_FALSE(held->Publish(5, std::nullopt));
    EXPECT_EQ(Contents(file), "abcde");
    EXPECT_FALSE(fs::exists(part));
    EXPECT_FALSE(fs::exists(info));
    // Take succeeds although held still exists, so publishing itself let go of the hold.
    EXPECT_TRUE(HeldPart::Take(file, error)) << "published and let go";
}

// A part is resumed only when it can name its file to the server and is not past its end.
TEST_F(PartFileTest, APartIsResumedOnlyFromAFileItCanName) {
    const fs::path file = folder / "a.mp3";
    struct Case {
        const char* what;
        PartInfo info;
        std::uint64_t from;
    };
    // The part always holds 4 bytes ("abcd"). It resumes from 4 only with a strong ETag or a date
    // and a size of at least 4; a weak ETag alone, no size, a size of 3 or no information all give
    // 0, a restart.
    const Case cases[] = {
        {"a strong ETag and a size", {"\"s\"", "", 10}, 4},
        {"a date and a size", {"", "Tue, 02 Jan 2024 03:04:05 GMT", 10}, 4},
        {"a weak ETag alone", {"W/\"w\"", "", 10}, 0},
        {"no size", {"\"s\"", "", std::nullopt}, 0},
        {"a part longer than its file", {"\"s\"", "", 3}, 0},
        {"nothing known", {}, 0},
    };
    for (const auto& c : cases) {
        LocalError error;
        // Rewritten for every case, so each Take finds the same 4-byte part whatever the previous
        // HeldPart left.
        Write(folder / "a.mp3.part", "abcd");
        ASSERT_TRUE(WriteSmallFile(folder / "a.mp3.part.info", c.info.Serialized(), error));
        std::optional<HeldPart> held = HeldPart::Take(file, error);
        ASSERT_TRUE(held) << c.what << ": " << error.message;
        // ResumableFrom is the byte offset to continue from; 0 means starting over.
        EXPECT_EQ(held->ResumableFrom(), c.from) << c.what;
    }
}

TEST_F(PartFileTest, PublishingNeverReplaces) {
    const fs::path part = folder / "a.mp3.part";
    const fs::path file = folder / PathFromUtf8("夜曲.mp3");
    Write(part, "part");
    LocalError error;
    // The name is free, so the part is renamed to it and no longer exists under the part name.
    ASSERT_TRUE(PublishFile(part, file, error)) << error.message;
    EXPECT_EQ(Contents(file), "part");
    EXPECT_FALSE(fs::exists(part));

    Write(part, "second");
    // The name is now taken; the publish is refused and both files keep their own bytes.
    EXPECT_FALSE(PublishFile(part, file, error));
    EXPECT_EQ(error.message, "something appeared under the name meanwhile; left alone");
    EXPECT_EQ(Contents(file), "part") << "the file already there is kept";
    EXPECT_EQ(Contents(part), "second");
}

TEST_F(PartFileTest, SmallFilesAndWhatIsInTheWay) {
    const fs::path info = folder / "a.mp3.part.info";
    LocalError error;
    ASSERT_TRUE(WriteSmallFile(info, "etag \"x\"\n", error)) << error.message;
    // A second write replaces the whole contents, so only "total 5\n" is read back.
    ASSERT_TRUE(WriteSmallFile(info, "total 5\n", error)) << error.message;
    EXPECT_EQ(ReadSmallFile(info, 100), "total 5\n");
    // An 8-byte file over a 3-byte limit reads as nothing, not as its first 3 bytes.
    EXPECT_EQ(ReadSmallFile(info, 3), std::nullopt) << "larger than the limit";
    EXPECT_EQ(ReadSmallFile(folder / "missing", 100), std::nullopt);

    std::string look;
    EXPECT_EQ(KindOf(info, look), EntryKind::File);
    EXPECT_EQ(KindOf(folder / "missing", look), EntryKind::Missing);
    // A path whose parent is missing is Missing too, not an error.
    EXPECT_EQ(KindOf(folder / "missing" / "deeper", look), EntryKind::Missing);
    fs::create_directory(folder / "b.mp3.part");
    EXPECT_EQ(KindOf(folder / "b.mp3.part", look), EntryKind::Other);
    // Open refuses a folder at the part's name, gives a message and leaves the folder in place.
    EXPECT_FALSE(PartFile::Open(folder / "b.mp3.part", error)) << "a folder in the way";
    EXPECT_FALSE(error.message.empty());
    EXPECT_TRUE(fs::is_directory(folder / "b.mp3.part")) << "left alone";

    RemoveEntry(info);
    // Removing an entry that is already gone does not fail.
    RemoveEntry(info);  // missing is fine
    EXPECT_FALSE(fs::exists(info));
}

TEST_F(PartFileTest, CanWriteInTellsWhy) {
    LocalError error;
    EXPECT_TRUE(CanWriteIn(folder, error)) << error.message;
    // The entry CanWriteIn made to test the folder is removed again.
    EXPECT_TRUE(fs::is_empty(folder)) << "the probe is gone";
    EXPECT_FALSE(CanWriteIn(folder / "missing", error));
    EXPECT_FALSE(error.message.empty());
}

TEST_F(PartFileTest, LinksAreNeverFollowed) {
    // A folder outside the songs folder, standing for what a download must never write to, read
    // through or remove.
    const fs::path outside = folder / "outside";
    fs::create_directory(outside);
    const fs::path victim = outside / "victim.txt";
    Write(victim, "the victim's own words");
    const fs::path songs = folder / "songs";
    fs::create_directory(songs);
    // A throwaway link tells whether links can be made here at all; if not, the test is skipped
    // rather than failed.
    if (!Link(victim, songs / "probe")) {
        GTEST_SKIP() << "this process cannot make symbolic links here (under Wine none can be "
                        "made; on Windows it takes developer mode or a privilege)";
    }
    fs::remove(songs / "probe");

    struct Case {
        const char* name;
        fs::path target;
    };
    // Three kinds of link: to an existing file, to a path that does not exist, and to an existing
    // folder.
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
        // ReadSmallFile does not read through a link, even to a readable file.
        EXPECT_EQ(ReadSmallFile(part, 1000), std::nullopt) << c.name << ": not read through";
        LocalError error;
        std::optional<PartFile> file = PartFile::Open(part, error);
        ASSERT_TRUE(file) << c.name << ": " << error.message;
        // Open replaced the link with a new empty file instead of opening the link's target.
        EXPECT_EQ(file->Size(), 0u) << c.name << ": a new file, not the link's target";
        ASSERT_TRUE(file->Append("mine", error)) << c.name;
        file.reset();
        EXPECT_EQ(KindOf(part, look), EntryKind::File) << c.name;
        EXPECT_EQ(Contents(part), "mine") << c.name;

        // WriteSmallFile at a link's path replaces the link itself.
        ASSERT_TRUE(Link(c.target, info)) << c.name;
        ASSERT_TRUE(WriteSmallFile(info, "total 4\n", error)) << c.name << ": " << error.message;
        EXPECT_EQ(KindOf(info, look), EntryKind::File) << c.name << ": the link itself replaced";

        ASSERT_TRUE(Link(c.target, songs / "a.mp3")) << c.name;
        // A link under the file's name counts as taken, so publishing is refused and the link
        // stays.
        EXPECT_FALSE(PublishFile(part, songs / "a.mp3", error)) << c.name;
        EXPECT_EQ(KindOf(songs / "a.mp3", look), EntryKind::Link) << c.name << ": left alone";
        RemoveEntry(songs / "a.mp3");
        RemoveEntry(part);
        RemoveEntry(info);
        // RemoveEntry removed the links themselves, and the checks below show their targets
        // untouched.
        EXPECT_TRUE(fs::is_empty(songs)) << c.name << ": links removed, never their targets";

        EXPECT_EQ(Contents(victim), "the victim's own words") << c.name;
        EXPECT_FALSE(fs::exists(outside / "made-outside.txt")) << c.name;
        EXPECT_TRUE(fs::is_directory(outside)) << c.name;
    }
}

}  // namespace
}  // namespace brelloq::download
