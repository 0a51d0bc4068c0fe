#include "qt/main_window.h"

#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>

#include "ports/program_texts.h"
#include "qt/media_player_widget.h"
#include "qt/qt_text.h"
#include "qt/qt_window_port.h"
#include "qt/song_list.h"
#include "text/charset.h"

namespace brelloq {
namespace {

constexpr QPoint kWindowPosition{50, 50};
constexpr QSize kOuterSize{292, 472};

QFont StatusFont() {
    QFont font;
    // The intended face first, then CJK faces that Linux systems have. The monospaced
    // Linux faces draw Latin letters wider than half a character, which would clip
    // "quennor.example" in the label's 128 pixels, so the proportional ones come first.
    font.setFamilies({QStringLiteral("新宋体"), QStringLiteral("NSimSun"), QStringLiteral("SimSun"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("WenQuanYi Micro Hei Mono"),
                      QStringLiteral("Noto Sans Mono CJK SC")});
    font.setPixelSize(16);
    font.setWeight(QFont::Normal);
    font.setFixedPitch(true);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

}  // namespace

MainWindow::MainWindow(const QString& initialAddress, QWidget* parent)
    : QWidget(parent),
      address_(new QLineEdit(initialAddress, this)),
      fetch_(new QPushButton(ToQString(texts::ButtonReady()), this)),
      status_(new QLabel(ToQString(texts::ForumHost()), this)),
      list_(new SongList(this)),
      player_(new MediaPlayerWidget(this)),
      menu_(new QMenu(QStringLiteral("复制地址1"), this)),
      port_(new QtWindowPort(address_, fetch_, status_, list_, this)) {
    setWindowTitle(QStringLiteral("Brelloq"));
    move(kWindowPosition);
    resize(kOuterSize);

    // Screen readers speak these names; the button's is its caption, the label's its text.
    address_->setObjectName(QStringLiteral("编辑框1"));
    address_->setAccessibleName(QStringLiteral("歌手主页地址"));
    address_->setGeometry(8, 8, 264, 24);

    fetch_->setObjectName(QStringLiteral("按钮1"));
    fetch_->setGeometry(8, 34, 144, 24);
    connect(fetch_, &QPushButton::clicked, this, [this] {
        if (handlers_.fetchClicked) {
            handlers_.fetchClicked();
        }
    });

    status_->setObjectName(QStringLiteral("透明标签1"));
    status_->setGeometry(153, 34, 128, 24);
    status_->setAutoFillBackground(false);
    status_->setAttribute(Qt::WA_NoSystemBackground);
    status_->setFocusPolicy(Qt::NoFocus);
    status_->setFont(StatusFont());
    status_->setCursor(Qt::PointingHandCursor);
    status_->installEventFilter(this);

    list_->setObjectName(QStringLiteral("超级列表框1"));
    list_->setAccessibleName(QStringLiteral("歌曲列表"));
    list_->setGeometry(8, 61, 268, 326);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->viewport()->installEventFilter(this);
    connect(list_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (list_->RightClicked(at) >= 0) {
            OnListRightClicked();
        }
    });

    player_->setObjectName(QStringLiteral("播放器1"));
    player_->setAccessibleName(QStringLiteral("播放器"));
    player_->setGeometry(8, 374, 268, 64);
    player_->raise();  // over the list's last 13 pixels

    // The menu's commands name the rows it was opened on: when a fetch empties the list, it
    // closes rather than offer commands for rows that are gone.
    connect(list_->model(), &QAbstractItemModel::modelReset, menu_, &QMenu::hide);
    menu_->setObjectName(QStringLiteral("复制地址1"));
    QAction* copyName = menu_->addAction(QStringLiteral("复制歌名"));
    copyName->setObjectName(QStringLiteral("复制歌名"));
    QAction* copyAddress = menu_->addAction(QStringLiteral("复制地址"));
    copyAddress->setObjectName(QStringLiteral("复制地址"));
    connect(copyName, &QAction::triggered, this, [this] {
        if (handlers_.copyNameChosen) {
            handlers_.copyNameChosen();
        }
    });
    connect(copyAddress, &QAction::triggered, this, [this] {
        if (handlers_.copyAddressChosen) {
            handlers_.copyAddressChosen();
        }
    });
    menu_->addSeparator();
    for (const auto& [caption, handler] :
         {std::pair{QStringLiteral("下载这首…"), &WindowHandlers::saveOneChosen},
          std::pair{QStringLiteral("全部下载…"), &WindowHandlers::saveAllChosen}}) {
        QAction* save = menu_->addAction(caption);
        save->setObjectName(caption);
        if (saveOne_ == nullptr) {
            saveOne_ = save;
        }
        connect(save, &QAction::triggered, this, [this, handler] {
            if (handlers_.*handler) {
                (handlers_.*handler)();
            }
        });
    }
}

void MainWindow::OnListRightClicked() {
    const auto selected = static_cast<int>(list_->SelectedRows().size());
    saveOne_->setText(ToQString(texts::SaveRowsCommand(selected)));
    menu_->popup(QCursor::pos());
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == status_ && event->type() == QEvent::MouseButtonRelease) {
        // A left-button release over the label; one that began on it and ended elsewhere
        // is no click.
        const auto* release = static_cast<QMouseEvent*>(event);
        if (release->button() == Qt::LeftButton &&
            status_->rect().contains(release->position().toPoint()) &&
            handlers_.statusLabelClicked) {
            handlers_.statusLabelClicked();
        }
        return true;
    }
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // The list's double-click is the primary button's; another button's does nothing.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
            handlers_.listDoubleClicked) {
            handlers_.listDoubleClicked();
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FitOuterSize();
}

void MainWindow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!painted_) {
        painted_ = true;
        // Out of the paint event: what follows may open a modal box.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (handlers_.firstPainted) {
                    handlers_.firstPainted();
                }
            },
            Qt::QueuedConnection);
    }
}

// A window manager puts its frame around the window after it is mapped, and moves the
// window as it does: the frame is known from then on.
void MainWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    FitOuterSize();
}

// The outer size, frame included, is 292 x 472: once the frame is known, the client area is
// made that much smaller, once. Without a frame (offscreen, or before a window manager has
// framed the window) the client area is the whole size.
void MainWindow::FitOuterSize() {
    if (fitted_) {
        return;
    }
    const QSize frame = frameGeometry().size() - geometry().size();
    if (frame != QSize(0, 0)) {
        fitted_ = true;
        resize(kOuterSize - frame);
    }
}

}  // namespace brelloq
