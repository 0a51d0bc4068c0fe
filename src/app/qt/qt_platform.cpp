/*
 * Qt versions of the clipboard, player, message box and browser; the clipboard and the player do
 * their work as window-port updates, in the order they are made.
 */
#include "app/qt/qt_platform.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QUrl>

#include "app/qt/media_player_widget.h"
#include "app/qt/qt_text.h"
#include "app/qt/qt_window_port.h"
#include "text/charset.h"

namespace brelloq {
void QtClipboard::SetText(const Text& text) {
    // The text is converted on the calling thread, and the update owns the QString.
    port_.Post([shown = ToQString(text)] { QGuiApplication::clipboard()->setText(shown); });
}

void QtPlayer::SetMediaAddress(const Text& address) {
    port_.Post([this, shown = ToQString(address)] { player_.SetMediaAddress(shown); });
}

void QtMessageBox::Show(const Text& text, const Text& title) {
    QMessageBox box(QMessageBox::NoIcon, ToQString(title), ToQString(text), QMessageBox::Ok);
    // Wide enough for its title beside the title bar's buttons: a short text would make the
    // box narrow and cut the title.
    const int titleWidth = box.fontMetrics().horizontalAdvance(box.windowTitle()) + 120;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        // A bottom row spanning every column holds a spacer at least titleWidth wide; if the
        // layout is not a grid, the box keeps its own width.
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    box.exec();
}

void QtBrowser::Open(const std::string& address) {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
}

}  // namespace brelloq
