/*
 * Builds the program's main window and its controls, and turns window messages into calls of
 * handlers set from outside. The constructor registers the class and creates the window with
 * itself as the creation parameter, and Procedure finds the object again for each later message
 * and hands it to Dispatch. WM_CREATE makes the controls and then the Win32WindowPort that reads
 * and writes them, so port_ stays null until every control exists. Focus is remembered across
 * deactivation, and the first paint posts a message so the first-painted handler runs outside
 * WM_PAINT.
 */
#include "app/win32/main_window.h"

#include <commctrl.h>

#include "app/win32/control_ids.h"
#include "app/win32/wide_text.h"
#include "app/win32/win32_window_port.h"
#include "ports/program_texts.h"

namespace brelloq::win32 {
namespace {

constexpr wchar_t kClassName[] = L"BrelloqWindow";
constexpr wchar_t kTitle[] = L"Brelloq";
// Position and outer size, the frame included.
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

// The second column is given a width of 0, so its cells can hold each song's address without
// showing it; the third is right-aligned.
constexpr ReportList::Column kColumns[] = {
    {L"歌名（双击试听,右键选项）", 190, LVCFMT_LEFT},
    {L"地址", 0, LVCFMT_LEFT},
    {L"格式", 60, LVCFMT_RIGHT},
};

}  // namespace

MainWindow::MainWindow(std::wstring_view initialAddress)
    : initialAddress_(initialAddress), menu_(L"复制地址1") {
    menu_.AddCommand(kCopyNameCommand, L"复制歌名");
    menu_.AddCommand(kCopyAddressCommand, L"复制地址");
    // When the class cannot be registered, no window is made and window_ stays null.
    if (!RegisterWindowClass(kClassName, &MainWindow::Procedure,
                             reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1),
                             LoadCursorW(nullptr, IDC_ARROW))) {
        return;
    }
    // Passing this as the creation parameter lets Procedure attach the object at WM_NCCREATE; a -1
    // from WM_CREATE makes this call fail and destroys the window, whose WM_NCDESTROY sets window_
    // back to null.
    CreateWindowExW(0, kClassName, kTitle, kWindowStyle, kWindowBounds.left, kWindowBounds.top,
                    kWindowBounds.width, kWindowBounds.height, nullptr, nullptr,
                    GetModuleHandleW(nullptr), this);
}

MainWindow::~MainWindow() {
    // window_ is null when the window was never made or has already been destroyed, so a window
    // the user closed is not destroyed a second time.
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
    // Messages that arrive before WM_NCCREATE, such as WM_GETMINMAXINFO, find no owner and get the
    // default handling.
    if (self == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // window_ is set here, before Dispatch, because Dispatch and every handler use it, and
    // WM_CREATE only comes after this message.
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
        case WM_PAINT:
            OnPaint();
            return 0;
        case Win32WindowPort::kApplyUpdatesMessage:
            if (port_ != nullptr) {
                port_->ApplySlice();
            }
            return 0;
        case kFirstPaintedMessage:
            Call(handlers_.firstPainted);
            return 0;
        case WM_ACTIVATE:
            if (HIWORD(wParam) != 0) {  // minimised: nothing to focus
                break;
            }
            OnActivate(LOWORD(wParam) != WA_INACTIVE);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        case WM_NCDESTROY: {
            // The default handling runs while the handle is still valid; only then is window_
            // cleared.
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
    if (!address_.Create(window_, kAddressBoxId, kAddressBounds, initialAddress_) ||
        !fetch_.Create(window_, kFetchButtonId, kFetchBounds, Wide(texts::ButtonReady())) ||
        !status_.Create(window_, kStatusLabelId, kStatusBounds, Wide(texts::ForumHost())) ||
        !list_.Create(window_, kSongListId, kListBounds, kColumns) ||
        !player_.Create(window_, kPlayerId, kPlayerBounds)) {
        return false;
    }
    // The player overlaps the list's bottom, so it is raised to the top of the sibling order; the
    // list's WS_CLIPSIBLINGS keeps the list from painting over it.
    SetWindowPos(player_.Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    status_.SetClicked([this] { Call(handlers_.statusLabelClicked); });
    // The port comes last because it holds references to the controls and its constructor reads
    // the address box.
    port_ = std::make_unique<Win32WindowPort>(Win32WindowPort::Controls{.window = window_,
                                                                        .address = address_,
                                                                        .button = fetch_,
                                                                        .status = status_,
                                                                        .list = list_});
    return true;
}

void MainWindow::OnCommand(int id, int code) {
    switch (id) {
        case kAddressBoxId:
            // EN_CHANGE can arrive while the address box is being created, before the port exists;
            // the port's constructor picks up the initial text instead.
            if (code == EN_CHANGE && port_ != nullptr) {
                port_->MirrorAddress();
            }
            break;
        case kFetchButtonId:
            // A click is passed on only while the button is enabled.
            if (code == BN_CLICKED && fetch_.Enabled()) {
                Call(handlers_.fetchClicked);
            }
            break;
        // The popup menu's commands arrive here as WM_COMMAND carrying their command id.
        case kCopyNameCommand:
            Call(handlers_.copyNameChosen);
            break;
        case kCopyAddressCommand:
            Call(handlers_.copyAddressChosen);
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
            // LVN_ITEMCHANGED also reports text and other changes; only a change of state, which
            // includes selection, refreshes the mirror.
            if ((reinterpret_cast<const NMLISTVIEW&>(notice).uChanged & LVIF_STATE) != 0) {
                port_->MirrorSelection();
            }
            break;
        case NM_DBLCLK:  // the primary button's; another's is NM_RDBLCLK
            Call(handlers_.listDoubleClicked);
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
        // Only a child of this window is remembered; focus elsewhere, or none, leaves focused_
        // null.
        focused_ = focused != nullptr && IsChild(window_, focused) ? focused : nullptr;
        return;
    }
    // IsWindow guards against a remembered control that was destroyed in the meantime.
    SetFocus(focused_ != nullptr && IsWindow(focused_) ? focused_ : address_.Handle());
}

void MainWindow::OnPaint() {
    PAINTSTRUCT paint;
    // BeginPaint and EndPaint validate the update region, without which WM_PAINT would keep
    // arriving; BeginPaint also has the background erased with the class's brush.
    BeginPaint(window_, &paint);
    EndPaint(window_, &paint);
    // painted_ makes this happen once; the posted message is handled only after this paint has
    // returned.
    if (!painted_) {
        painted_ = true;
        PostMessageW(window_, kFirstPaintedMessage, 0, 0);
    }
}

// A right-click on a row pops up the two commands at the pointer; below the rows, nothing.
void MainWindow::OnListRightClicked(int row) {
    // iItem is -1 when the click falls below the last row.
    if (row < 0) {
        return;
    }
    POINT pointer;
    GetCursorPos(&pointer);
    menu_.PopUp(window_, pointer);
}

void MainWindow::Call(const std::function<void()>& handler) {
    // A handler not given through SetHandlers is an empty function and is skipped.
    if (handler) {
        handler();
    }
}

}  // namespace brelloq::win32
