// What a folder holds is known by work id: a recording saved once is present whatever the
// list or the template would name it now, keeps its name, and is saved again only when its
// file is gone. Files take their tag before their name.

#include <filesystem>
#include <set>
#include <thread>

#include "download/folder_record.h"
#include "download/tags.h"
#include "downloader_fixture.h"

namespace brelloq::download {
namespace {

namespace fs = std::filesystem;

class FolderRecordSaving : public DownloaderTest {
  protected:
    struct Row {
        std::string name;
        std::string workId;
    };

    std::vector<FileReport> SaveRows(const std::vector<Row>& rows,
                                     const std::string& pattern = "{title}", bool tags = true) {
        std::vector<RecordRow> records;
        for (const Row& row : rows) {
            records.push_back({Gb(row.name), Gb(row.workId), false, true});
        }
        std::string error;
        CurlHttpClient http(testing::ClientOptions());
        RecordingView view(StopWhen::Never, [] {});
        Downloader downloader(http,
                              {.folder = folder,
                               .jobs = 2,
                               .names = *NameTemplate::Parse(pattern, error),
                               .singer = "周杰伦",
                               .tags = tags},
                              view);
        return downloader.Run(records);
    }

    std::set<std::string> Recordings() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename() != kRecordFileName) {
                names.insert(entry.path().filename().string());
            }
        }
        return names;
    }

    static std::vector<Outcome> Outcomes(const std::vector<FileReport>& reports) {
        std::vector<Outcome> outcomes;
        for (const auto& report : reports) {
            outcomes.push_back(report.outcome);
        }
        return outcomes;
    }
};

// The singer records 晴天 again: the first stays present under its name, and only the new
// one is saved, told apart by its work id.
TEST_F(FolderRecordSaving, ASongRecordedAgainSavesOnlyTheNewOne) {
    ASSERT_EQ(Outcomes(SaveRows({{"晴天", "900010001"}})), std::vector{Outcome::Saved});
    const auto again = SaveRows({{"晴天", "900010001"}, {"晴天", "900010002"}});
    EXPECT_EQ(Outcomes(again), (std::vector{Outcome::AlreadySaved, Outcome::Saved}));
    EXPECT_EQ(again[0].file, "晴天.mp3");
    EXPECT_EQ(Recordings(), (std::set<std::string>{"晴天.mp3", "晴天 (900010002).mp3"}));
    EXPECT_EQ(FolderRecord::Read(folder).Names(),
              (std::map<std::string, std::string>{{"900010001", "晴天.mp3"},
                                                  {"900010002", "晴天 (900010002).mp3"}}));
}

// A work renamed on the service, or a new template, finds its file by its work id.
TEST_F(FolderRecordSaving, ARenamedWorkOrANewTemplateFindsItsFile) {
    ASSERT_EQ(Outcomes(SaveRows({{"晴天", "900010001"}, {"稻香", "900010002"}})),
              (std::vector{Outcome::Saved, Outcome::Saved}));
    EXPECT_EQ(Outcomes(SaveRows({{"晴天 (Live)", "900010001"}, {"稻香", "900010002"}},
                                "{singer} - {title}")),
              (std::vector{Outcome::AlreadySaved, Outcome::AlreadySaved}));
    EXPECT_EQ(Recordings(), (std::set<std::string>{"晴天.mp3", "稻香.mp3"}));
    EXPECT_EQ(testing::Service().RequestCount("/media/"), 2) << "nothing fetched again";
}

// A recorded work whose file was deleted is saved again, under its recorded name.
TEST_F(FolderRecordSaving, ADeletedFileIsSavedAgain) {
    ASSERT_EQ(Outcomes(SaveRows({{"晴天", "900010001"}})), std::vector{Outcome::Saved});
    fs::remove(folder / "晴天.mp3");
    EXPECT_EQ(Outcomes(SaveRows({{"晴天 (Live)", "900010001"}})), std::vector{Outcome::Saved});
    EXPECT_EQ(Recordings(), (std::set<std::string>{"晴天.mp3"}));
}

// A crash between a file's publishing and its line in the record, or files saved before
// the folder had a record: known by their tag, or by their name as before, and recorded.
TEST_F(FolderRecordSaving, FilesTheRecordLacksAreKnownByTagOrName) {
    ASSERT_EQ(Outcomes(SaveRows({{"晴天", "900010001"}})), std::vector{Outcome::Saved});
    ASSERT_EQ(Outcomes(SaveRows({{"稻香", "900010002"}}, "{title}", false)),
              std::vector{Outcome::Saved});
    fs::remove(folder / kRecordFileName);  // as if neither line had been written
    fs::rename(folder / "晴天.mp3", folder / "my favourite.mp3");
    const auto again = SaveRows({{"晴天", "900010001"}, {"稻香", "900010002"}});
    EXPECT_EQ(Outcomes(again), (std::vector{Outcome::AlreadySaved, Outcome::AlreadySaved}));
    EXPECT_EQ(again[0].file, "my favourite.mp3") << "by the work id in its tag";
    EXPECT_EQ(again[1].file, "稻香.mp3") << "untagged, by its name";
    EXPECT_EQ(FolderRecord::Read(folder).Names(),
              (std::map<std::string, std::string>{{"900010001", "my favourite.mp3"},
                                                  {"900010002", "稻香.mp3"}}));
}

// Two savings into one folder at once: every line arrives, every file once.
TEST_F(FolderRecordSaving, TwoSaversRecordEveryFile) {
    const std::vector<Row> first = {{"晴天", "900010001"}, {"稻香", "900010002"}};
    const std::vector<Row> second = {{"夜曲", "900010003"}, {"青花瓷", "900010004"}};
    std::thread other([&] { SaveRows(second); });
    SaveRows(first);
    other.join();
    EXPECT_EQ(FolderRecord::Read(folder).Names().size(), 4u);
    EXPECT_EQ(Recordings().size(), 4u);
}

// The tag goes in before the name: a saved file reads back as its song, and the audio
// after the tag is the service's; --no-tags keeps the service's bytes exactly.
TEST_F(FolderRecordSaving, SavedFilesCarryTheirTag) {
    ASSERT_EQ(Outcomes(SaveRows({{"晴天", kWork}})), std::vector{Outcome::Saved});
    const std::string saved = Contents(file);
    EXPECT_EQ(WithoutTag(saved), body);
    const std::optional<TagFields> tag = ReadTag(file);
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->title, "晴天");
    EXPECT_EQ(tag->singer, "周杰伦");
    EXPECT_EQ(tag->workId, kWork);
    EXPECT_EQ(tag->page, "http://changba.com/s/" + std::string(kWork));

    fs::remove_all(folder);
    fs::create_directories(folder);
    ASSERT_EQ(Outcomes(SaveRows({{"晴天", kWork}}, "{title}", false)), std::vector{Outcome::Saved});
    EXPECT_EQ(Contents(file), body) << "untagged: the service's bytes";
}

}  // namespace
}  // namespace brelloq::download
