/*
 * Implements the platform ports on Qt widgets and services. Clipboard and player updates are
 * returned as closures: they convert the text at once and touch Qt only when the window's queue
 * runs them. The message box, the folder chooser and the browser act directly on the calling
 * thread. The folder chooser's last choice is kept in per-user QSettings under three keys, read by
 * LastChoice and written by Remember.
 */
#include "qt/qt_platform.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include "download/part_file.h"
#include "ports/program_texts.h"
#include "qt/media_player_widget.h"
#include "qt/qt_text.h"
#include "text/charset.h"

namespace brelloq {
namespace {

// LastChoice and Remember both use these keys, so a change must be made in both places.
constexpr char kSaveFolderKey[] = "saveFolder";
constexpr char kNameFormKey[] = "saveNameForm";
constexpr char kTagsKey[] = "saveTags";

// u8string keeps non-ASCII folder names intact, where path::string would use the local narrow
// encoding on Windows.
QString FromPath(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return QString::fromUtf8(reinterpret_cast<const char*>(utf8.data()),
                             static_cast<qsizetype>(utf8.size()));
}

std::filesystem::path ToPath(const QString& path) {
    // toStdString yields UTF-8, which is the form PathFromUtf8 takes.
    return download::PathFromUtf8(path.toStdString());
}

// A per-user store in the platform's native format, such as the registry on Windows.
QSettings UserSettings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brelloq"),
                     QStringLiteral("Brelloq"));
}

}  // namespace

QueuedWindowPort::Update ClipboardUpdate(const Text& text) {
    // The text is converted when the update is made, so the closure holds its own QString rather
    // than the caller's Text.
    return [shown = ToQString(text)] { QGuiApplication::clipboard()->setText(shown); };
}

QueuedWindowPort::Update PlayerUpdate(MediaPlayerWidget& player, const Text& address) {
    // Holds the widget by reference, so the update must run while the widget still exists.
    return [&player, shown = ToQString(address)] { player.SetMediaAddress(shown); };
}

void QtMessageBox::Show(const Text& text, const Text& title) {
    QMessageBox box(QMessageBox::NoIcon, ToQString(title), ToQString(text), QMessageBox::Ok);
    // Wide enough for its title beside the title bar's buttons: a short text would make the
    // box narrow and cut the title.
    const int titleWidth = box.fontMetrics().horizontalAdvance(box.windowTitle()) + 120;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        // The spacer spans every column of a new bottom row, so it forces only the width. If the
        // box's layout is not a grid, Qt sizes the box as usual.
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    box.exec();
}

std::optional<SaveChoice> QtSaveFolders::Choose(const SaveChoice& start) {
    // Qt's own chooser, which takes widgets of its own: the name's form and the tags' box.
    QFileDialog dialog(window_, QStringLiteral("保存到文件夹"), FromPath(start.folder));
    dialog.setFileMode(QFileDialog::Directory);
    // Qt's own dialog rather than the native one: only Qt's dialog has the grid layout that the
    // extra widgets are added to below.
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    auto* forms = new QComboBox(&dialog);
    forms->setObjectName(QStringLiteral("nameForm"));
    // Each item's index equals its NameForm value, which both setCurrentIndex and the cast back on
    // return rely on.
    for (int i = 0; i < kNameForms; ++i) {
        forms->addItem(QString::fromUtf8(texts::NameFormLabel(static_cast<NameForm>(i))));
    }
    forms->setCurrentIndex(static_cast<int>(start.names));
    auto* caption = new QLabel(QString::fromUtf8(texts::NameFormCaption()), &dialog);
    // The buddy lets the caption's mnemonic move focus to the combo box.
    caption->setBuddy(forms);
    auto* tags = new QCheckBox(QString::fromUtf8(texts::TagsChoice()), &dialog);
    tags->setObjectName(QStringLiteral("writeTags"));
    tags->setChecked(start.tags);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        // The extra rows go below the dialog's own: the caption and the combo box side by side,
        // with the tags box under the combo box.
        const int row = grid->rowCount();
        grid->addWidget(caption, row, 0);
        grid->addWidget(forms, row, 1);
        grid->addWidget(tags, row + 1, 1);
    }
    // Cancel, or an accept with nothing selected, gives nullopt.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return SaveChoice{.folder = ToPath(QDir::toNativeSeparators(dialog.selectedFiles().front())),
                      .names = static_cast<NameForm>(forms->currentIndex()),
                      .tags = tags->isChecked()};
}

SaveChoice QtSaveFolders::LastChoice() {
    QSettings settings = UserSettings();
    SaveChoice choice;
    const QString remembered = settings.value(kSaveFolderKey).toString();
    // A remembered folder that no longer exists falls back to the user's Music folder, and to the
    // home folder when that is missing too.
    if (!remembered.isEmpty() && QDir(remembered).exists()) {
        choice.folder = ToPath(remembered);
    } else {
        const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        choice.folder = ToPath(QDir(music).exists() ? music : QDir::homePath());
    }
    // A missing or unknown key gives Title; tags default to on.
    choice.names = texts::NameFormOfKey(settings.value(kNameFormKey).toString().toStdString())
                       .value_or(NameForm::Title);
    choice.tags = settings.value(kTagsKey, true).toBool();
    return choice;
}

void QtSaveFolders::Remember(const SaveChoice& choice) {
    QSettings settings = UserSettings();
    settings.setValue(kSaveFolderKey, FromPath(choice.folder));
    settings.setValue(kNameFormKey, QString::fromUtf8(texts::NameFormKey(choice.names)));
    settings.setValue(kTagsKey, choice.tags);
}

void QtBrowser::Open(const std::string& address) {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
}

}  // namespace brelloq
