#pragma once

// What the tests of saving from the window share: the test class (its test functions are
// in window_saving_test.cpp and window_saving_during_test.cpp), the folder chooser answered
// as a user answers it, the summary box, the label's texts and the files saved.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include "window_test_base.h"

class WindowSavingTest : public brelloq::testing::WindowTestBase {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void saveAllIntoATypedFolder();
    void saveOneRow();
    void saveSelectedRowsNamedAsTheWholeList();
    void saveOneVideoRowSavesNothing();
    void cancelInTheChooserDoesNothing();
    void anotherSavingIsRefusedWhileOneRuns();
    void closingKeepsThePartsAndTheNextSavingResumesThem();
    void aFolderThatCannotBeWrittenIsSaidAtOnce();
    void theWindowGoesOnWhileTheSummaryIsOpen();
    void aRecordWithoutAWorkIdPutsNoSongUnderAnotherName();
    void theDemoSavesItsRecordings();
    void theChooserNamesAndTagsAndRemembersIt();

  private:
    // What a user did with the next folder chooser.
    struct Chooser {
        bool opened = false;
        QString openedIn;  // the folder it showed first
        int enters = 0;    // Enter presses it took to choose
        bool typed = false;
        bool gaveUp = false;  // still open after three; closed by the test, which fails
        // What it offered first below its own fields: the name's form, the tags' box.
        QString openedForm;
        bool openedTags = false;
        // What the user chooses there before Enter; nothing leaves it as offered.
        std::optional<QString> form;
        std::optional<bool> tags;
    };
    // Answers the next folder chooser as a user does, until the timer it returns is deleted:
    // types `folder` and presses Enter until it closes; an empty `folder` cancels it (Escape).
    QTimer* AnswerChooser(const QString& folder, Chooser& chooser);
    // Chooses a menu command and answers the chooser it opens with `folder` (and what
    // `chooser` says to choose below it).
    Chooser Choose(const char* command, const QString& folder, Chooser chooser);
    Chooser Choose(const char* command, const QString& folder);
    // Waits for the summary box; its text.
    QString Summary();
    // Records every text the status label shows until the summary box.
    void WatchLabel();

    // The folder's files, name to audio (the bytes after a tag), but for its record.
    std::map<std::string, std::string> Files() const;
    std::string Media(const std::string& workId) const { return service_->Media(workId); }

    std::unique_ptr<QTemporaryDir> temporary_;
    QString folder_;
    QStringList labelTexts_;
};

// The sample singer's audio recordings and the files they are saved as (the videos 夜曲
// (Live) and 告白气球 are skipped).
inline const std::map<std::string, std::string> kAudio = {{"晴天.mp3", "900010001"},
                                                          {"稻香.mp3", "900010002"},
                                                          {"青花瓷.mp3", "900010004"},
                                                          {"七里香.mp3", "900010005"},
                                                          {"说好不哭.mp3", "900010007"}};

inline const QString kFirstLabel = QStringLiteral("quennor.example");
