#include "qt/qt_platform.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include "download/part_file.h"
#include "qt/media_player_widget.h"
#include "qt/qt_text.h"
#include "text/charset.h"

namespace brelloq {
namespace {

constexpr char kSaveFolderKey[] = "saveFolder";

QString FromPath(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return QString::fromUtf8(reinterpret_cast<const char*>(utf8.data()),
                             static_cast<qsizetype>(utf8.size()));
}

std::filesystem::path ToPath(const QString& path) {
    return download::PathFromUtf8(path.toStdString());
}

QSettings UserSettings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brelloq"),
                     QStringLiteral("Brelloq"));
}

}  // namespace

QueuedWindowPort::Update ClipboardUpdate(const Text& text) {
    return [shown = ToQString(text)] { QGuiApplication::clipboard()->setText(shown); };
}

QueuedWindowPort::Update PlayerUpdate(MediaPlayerWidget& player, const Text& address) {
    return [&player, shown = ToQString(address)] { player.SetMediaAddress(shown); };
}

void QtMessageBox::Show(const Text& text, const Text& title) {
    QMessageBox box(QMessageBox::NoIcon, ToQString(title), ToQString(text), QMessageBox::Ok);
    // Wide enough for its title beside the title bar's buttons: a short text would make the
    // box narrow and cut the title.
    const int titleWidth = box.fontMetrics().horizontalAdvance(box.windowTitle()) + 120;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    box.exec();
}

std::optional<std::filesystem::path> QtSaveFolders::ChooseFolder(
    const std::filesystem::path& start) {
    const QString chosen = QFileDialog::getExistingDirectory(
        window_, QStringLiteral("保存到文件夹"), FromPath(start), QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return ToPath(QDir::toNativeSeparators(chosen));
}

std::filesystem::path QtSaveFolders::LastFolder() {
    const QString remembered = UserSettings().value(kSaveFolderKey).toString();
    if (!remembered.isEmpty() && QDir(remembered).exists()) {
        return ToPath(remembered);
    }
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    return ToPath(QDir(music).exists() ? music : QDir::homePath());
}

void QtSaveFolders::RememberFolder(const std::filesystem::path& folder) {
    UserSettings().setValue(kSaveFolderKey, FromPath(folder));
}

void QtBrowser::Open(const std::string& address) {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
}

}  // namespace brelloq
