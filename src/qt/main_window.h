#pragma once

// The main window: its controls at their places, with the object names tests find them
// by (编辑框1 address box, 按钮1 fetch button, 透明标签1 status label, 超级列表框1 song
// list, 播放器1 player; the pop-up menu 复制地址1 with 复制歌名 and 复制地址, and after a
// separator 下载这首… (下载所选 N 首… while N rows are selected) and 全部下载…). It binds the
// controls' events to handlers and does nothing else itself.

#include <functional>

#include <QWidget>

#include "shell/window_handlers.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace brelloq {

class MediaPlayerWidget;
class QtWindowPort;
class SongList;

class MainWindow final : public QWidget {
  public:
    explicit MainWindow(const QString& initialAddress, QWidget* parent = nullptr);

    void SetHandlers(WindowHandlers handlers) { handlers_ = std::move(handlers); }

    QtWindowPort& Port() { return *port_; }
    MediaPlayerWidget& Player() { return *player_; }

    // Pops up the list's commands at the pointer, the saving command saying how many rows it
    // saves.
    void OnListRightClicked();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void FitOuterSize();

    WindowHandlers handlers_;
    QLineEdit* address_;
    QPushButton* fetch_;
    QLabel* status_;
    SongList* list_;
    MediaPlayerWidget* player_;
    QMenu* menu_;
    QAction* saveOne_ = nullptr;
    QtWindowPort* port_;
    bool fitted_ = false;
    bool painted_ = false;
};

}  // namespace brelloq
