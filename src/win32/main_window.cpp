#include "win32/main_window.h"

#include <commctrl.h>
#include <windowsx.h>

#include "ports/program_texts.h"
#include "win32/control_ids.h"
#include "win32/wide_text.h"
#include "win32/win32_window_port.h"

namespace brelloq::win32 {
namespace {

constexpr wchar_t kClassName[] = L"BrelloqWindow";
constexpr wchar_t kTitle[] = L"Brelloq";
// Position and outer size, the frame included. Like every place below, at 96 DPI.
constexpr Bounds kWindowBounds{50, 50, 292, 472};
// Fixed places: a frame that keeps its size.
constexpr DWORD kWindowStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

constexpr Bounds kAddressBounds{8, 8, 264, 24};
constexpr Bounds kFetchBounds{8, 34, 144, 24};
constexpr Bounds kStatusBounds{153, 34, 128, 24};
constexpr Bounds kListBounds{8, 61, 268, 326};
constexpr Bounds kPlayerBounds{8, 374, 268, 64};  // over the list's last 13 pixels

// Posted from the first WM_PAINT: what follows may open a modal box, which must not run
// inside the paint.
constexpr UINT kFirstPaintedMessage = WM_APP + 2;

constexpr ReportList::Column kColumns[] = {
    {L"歌名（双击试听,右键选项）", 190, LVCFMT_LEFT},
    {L"地址", 0, LVCFMT_LEFT},
    {L"格式", 60, LVCFMT_RIGHT},
};

// What screen readers call the controls that have no name of their own (the fetch button's
// is its caption, the status label's its text).
constexpr wchar_t kAddressName[] = L"歌手主页地址";
constexpr wchar_t kListName[] = L"歌曲列表";
constexpr wchar_t kPlayerName[] = L"播放器";

// A menu asked for from the keyboard (Shift+F10, the menu key) comes without a position.
bool FromKeyboard(LPARAM lParam) {
    return GET_X_LPARAM(lParam) == -1 && GET_Y_LPARAM(lParam) == -1;
}

}  // namespace

MainWindow::MainWindow(std::wstring_view initialAddress)
    : initialAddress_(initialAddress), menu_(L"复制地址1") {
    menu_.AddCommand(kCopyNameCommand, L"复制歌名");
    menu_.AddCommand(kCopyAddressCommand, L"复制地址");
    menu_.AddSeparator();
    menu_.AddCommand(kSaveOneCommand, L"下载这首…");
    menu_.AddCommand(kSaveAllCommand, L"全部下载…");
    if (!RegisterWindowClass(kClassName, &MainWindow::Procedure,
                             reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1),
                             LoadCursorW(nullptr, IDC_ARROW))) {
        return;
    }
    CreateWindowExW(0, kClassName, kTitle, kWindowStyle, kWindowBounds.left, kWindowBounds.top,
                    kWindowBounds.width, kWindowBounds.height, nullptr, nullptr,
                    GetModuleHandleW(nullptr), this);
    if (window_ != nullptr && dpi_ != kBaseDpi) {
        const Bounds bounds = Scaled(kWindowBounds, dpi_);
        SetWindowPos(window_, nullptr, bounds.left, bounds.top, bounds.width, bounds.height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

MainWindow::~MainWindow() {
    if (window_ != nullptr) {
        DestroyWindow(window_);
    }
}

void MainWindow::Show() {
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
}

LRESULT CALLBACK MainWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MainWindow* self = OwnerOf<MainWindow>(window, message, lParam);
    if (self == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (message == WM_NCCREATE) {
        self->window_ = window;
    }
    return self->Dispatch(message, wParam, lParam);
}

LRESULT MainWindow::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            return CreateControls() ? 0 : -1;
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_NOTIFY:
            OnNotify(*reinterpret_cast<const NMHDR*>(lParam));
            return 0;
        case WM_CONTEXTMENU:
            // From the mouse, a row's menu comes with NM_RCLICK; the rest (the caption's
            // system menu) is the default's.
            if (reinterpret_cast<HWND>(wParam) == list_.Handle() && FromKeyboard(lParam)) {
                OnListMenuKey();
                return 0;
            }
            break;
        case WM_DPICHANGED:
            OnDpiChanged(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
            return 0;
        case WM_PAINT:
            OnPaint();
            return 0;
        case Win32WindowPort::kApplyUpdatesMessage:
            if (port_ != nullptr) {
                port_->ApplySlice();
            }
            return 0;
        case Win32WindowPort::kMirrorSelectionMessage:
            if (port_ != nullptr) {
                port_->MirrorSelection();
            }
            return 0;
        case kFirstPaintedMessage:
            Call(handlers_.firstPainted);
            // The greeting, which has no owner, leaves the activation wherever Windows puts
            // it once it is gone: the window takes it back, so the keyboard works at once.
            if (window_ != nullptr) {
                SetForegroundWindow(window_);
            }
            return 0;
        case WM_ACTIVATE:
            if (HIWORD(wParam) != 0) {  // minimised: nothing to focus
                break;
            }
            OnActivate(LOWORD(wParam) != WA_INACTIVE);
            return 0;
        case WM_DESTROY:
            names_.Clear();
            PostQuitMessage(0);
            return 0;
        case WM_NCDESTROY: {
            const LRESULT result = DefWindowProcW(window_, message, wParam, lParam);
            window_ = nullptr;
            return result;
        }
        default:
            break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

bool MainWindow::CreateControls() {
    dpi_ = DpiOf(window_);
    if (!address_.Create(window_, kAddressBoxId, Scaled(kAddressBounds, dpi_), initialAddress_) ||
        !fetch_.Create(window_, kFetchButtonId, Scaled(kFetchBounds, dpi_),
                       Wide(texts::ButtonReady())) ||
        !status_.Create(window_, kStatusLabelId, Scaled(kStatusBounds, dpi_),
                        Wide(texts::ForumHost()), dpi_) ||
        !list_.Create(window_, kSongListId, Scaled(kListBounds, dpi_), kColumns, dpi_,
                      Wide(texts::VideoWord())) ||
        !player_.Create(window_, kPlayerId, Scaled(kPlayerBounds, dpi_))) {
        return false;
    }
    SetWindowPos(player_.Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    LayOut();
    NameControls();
    status_.SetClicked([this] { Call(handlers_.statusLabelClicked); });
    port_ = std::make_unique<Win32WindowPort>(Win32WindowPort::Controls{.window = window_,
                                                                        .address = address_,
                                                                        .button = fetch_,
                                                                        .status = status_,
                                                                        .list = list_});
    return true;
}

void MainWindow::NameControls() {
    names_.Set(address_.Handle(), kAddressName);
    names_.Set(list_.Handle(), kListName);
    names_.Set(player_.Handle(), kPlayerName);
    names_.Set(status_.Handle(), status_.Text());
    status_.SetTextChanged([this](std::wstring_view text) { names_.Set(status_.Handle(), text); });
}

void MainWindow::LayOut() {
    Place(address_.Handle(), Scaled(kAddressBounds, dpi_));
    Place(fetch_.Handle(), Scaled(kFetchBounds, dpi_));
    Place(status_.Handle(), Scaled(kStatusBounds, dpi_));
    Place(list_.Handle(), Scaled(kListBounds, dpi_));
    Place(player_.Handle(), Scaled(kPlayerBounds, dpi_));
    const auto font = reinterpret_cast<WPARAM>(MessageFont(dpi_));
    for (HWND control : {address_.Handle(), fetch_.Handle(), list_.Handle()}) {
        SendMessageW(control, WM_SETFONT, font, TRUE);
    }
    status_.SetDpi(dpi_);
    list_.SetDpi(dpi_);
}

// Moved to a monitor of another scale: the rectangle Windows suggests, everything laid out
// for the new DPI.
void MainWindow::OnDpiChanged(UINT dpi, const RECT& suggested) {
    dpi_ = dpi;
    SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    LayOut();
}

void MainWindow::OnCommand(int id, int code) {
    switch (id) {
        case IDOK:  // Enter, as a dialog takes it
            OnEnter();
            break;
        case kAddressBoxId:
            if (code == EN_CHANGE && port_ != nullptr) {
                port_->MirrorAddress();
            }
            break;
        case kFetchButtonId:
            if (code == BN_CLICKED && fetch_.Enabled()) {
                Call(handlers_.fetchClicked);
            }
            break;
        case kCopyNameCommand:
            CallOnRows(handlers_.copyNameChosen);
            break;
        case kCopyAddressCommand:
            CallOnRows(handlers_.copyAddressChosen);
            break;
        case kSaveOneCommand:
            CallOnRows(handlers_.saveOneChosen);
            break;
        case kSaveAllCommand:
            CallOnRows(handlers_.saveAllChosen);
            break;
        default:
            break;
    }
}

void MainWindow::OnNotify(const NMHDR& notice) {
    if (notice.idFrom != kSongListId || port_ == nullptr) {
        return;
    }
    switch (notice.code) {
        case LVN_ITEMCHANGED:
            if ((reinterpret_cast<const NMLISTVIEW&>(notice).uChanged & LVIF_STATE) != 0) {
                port_->SelectionChanged();
            }
            break;
        case LVN_KEYDOWN:  // Ctrl+A, which the control leaves to its parent
            if (reinterpret_cast<const NMLVKEYDOWN&>(notice).wVKey == 'A' &&
                GetKeyState(VK_CONTROL) < 0) {
                list_.SelectAll();
            }
            break;
        case LVN_COLUMNCLICK:
            list_.HeaderClicked(reinterpret_cast<const NMLISTVIEW&>(notice).iSubItem);
            break;
        case NM_DBLCLK:  // the primary button's; another's is NM_RDBLCLK
            CallOnRows(handlers_.listDoubleClicked);
            break;
        case NM_RCLICK:
            OnListRightClicked(reinterpret_cast<const NMITEMACTIVATE&>(notice).iItem);
            break;
        default:
            break;
    }
}

// As a dialog does: the control that had the focus gets it back when the window is
// activated again; at first, the address box.
void MainWindow::OnActivate(bool active) {
    if (!active) {
        HWND focused = GetFocus();
        focused_ = focused != nullptr && IsChild(window_, focused) ? focused : nullptr;
        return;
    }
    SetFocus(focused_ != nullptr && IsWindow(focused_) ? focused_ : address_.Handle());
}

void MainWindow::OnPaint() {
    PAINTSTRUCT paint;
    BeginPaint(window_, &paint);
    EndPaint(window_, &paint);
    if (!painted_) {
        painted_ = true;
        PostMessageW(window_, kFirstPaintedMessage, 0, 0);
    }
}

// A right-click on a row pops up the row's commands at the pointer, the row selected alone
// unless it is in the selection already; below the rows, nothing.
void MainWindow::OnListRightClicked(int position) {
    if (position < 0) {
        return;
    }
    list_.RightClicked(position);
    NameTheSavingCommand();
    POINT pointer;
    GetCursorPos(&pointer);
    menu_.PopUp(window_, pointer);
}

// Shift+F10 or the menu key on the list: the menu beside the row the user acts on; without
// a selection, nothing, as for a right-click below the rows.
void MainWindow::OnListMenuKey() {
    const int position = list_.CurrentPosition();
    if (position < 0) {
        return;
    }
    NameTheSavingCommand();
    menu_.PopUpBeside(window_, list_.ShowRow(position));
}

// 下载这首… for one row, 下载所选 N 首… for N selected rows.
void MainWindow::NameTheSavingCommand() {
    const auto selected = static_cast<int>(list_.SelectedRows().size());
    menu_.SetCaption(kSaveOneCommand, Wide(texts::SaveRowsCommand(selected)));
}

// Enter presses the fetch button when it has the focus, as in a dialog, and on the list
// previews the row the user acts on, as a double-click does; elsewhere it does nothing.
void MainWindow::OnEnter() {
    HWND focused = GetFocus();
    if (focused == fetch_.Handle()) {
        OnCommand(kFetchButtonId, BN_CLICKED);
    } else if (focused == list_.Handle() && list_.CurrentPosition() >= 0) {
        CallOnRows(handlers_.listDoubleClicked);
    }
}

void MainWindow::Call(const std::function<void()>& handler) {
    if (handler) {
        handler();
    }
}

// A handler that reads the selection reads it as the list has it now.
void MainWindow::CallOnRows(const std::function<void()>& handler) {
    if (port_ != nullptr) {
        port_->MirrorSelection();
    }
    Call(handler);
}

}  // namespace brelloq::win32
