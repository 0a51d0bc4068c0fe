/*
 * Hosts the media player control inside a child window registered here. Create makes the host
 * window, then CreateControl loads atl.dll once per process through LoadAtl, makes an AtlAxWin
 * child filling the host's client area and asks it for the player interface. When any step fails,
 * the AtlAxWin child is destroyed or never made and player_ stays null, so SetAddress and Address
 * do nothing. The window procedure keeps the child sized to the host and drops the interface
 * reference on WM_DESTROY, before the child and its control go away. Bstr frees each BSTR passed
 * to and from the control on every path.
 */
#include "win32/player_host.h"

#include <ole2.h>
#include <wmp.h>

namespace brelloq::win32 {
namespace {

constexpr wchar_t kClassName[] = L"BrelloqPlayerHost";
// CLSID_WindowsMediaPlayer, as AtlAxWin takes it for its window name.
constexpr wchar_t kPlayerClassId[] = L"{6BF52A52-394A-11d3-B153-00C04F79FAA6}";

using AtlAxWinInitFunction = BOOL(WINAPI*)();
using AtlAxGetControlFunction = HRESULT(WINAPI*)(HWND, IUnknown**);

// The two atl.dll entry points looked up by name; ready is true only when both were found and
// AtlAxWinInit succeeded, and it is the one field CreateControl checks.
struct Atl {
    AtlAxWinInitFunction init = nullptr;
    AtlAxGetControlFunction getControl = nullptr;
    bool ready = false;
};

// atl.dll, loaded once and kept: its window class lives as long as the process.
const Atl& LoadAtl() {
    // A function-local static: the lambda runs on the first call only, and its result, failed or
    // not, is returned on every later call, so a missing atl.dll is not looked for again.
    static const Atl atl = [] {
        Atl loaded;
        HMODULE library = LoadLibraryW(L"atl.dll");
        if (library == nullptr) {
            return loaded;
        }
        loaded.init = reinterpret_cast<AtlAxWinInitFunction>(
            reinterpret_cast<void*>(GetProcAddress(library, "AtlAxWinInit")));
        loaded.getControl = reinterpret_cast<AtlAxGetControlFunction>(
            reinterpret_cast<void*>(GetProcAddress(library, "AtlAxGetControl")));
        // The && short-circuits, so init() runs only after both lookups succeeded; it registers
        // the AtlAxWin window class that CreateControl names.
        loaded.ready = loaded.init != nullptr && loaded.getControl != nullptr && loaded.init();
        return loaded;
    }();
    return atl;
}

// Owns one BSTR, made from a view by SysAllocStringLen or filled through Out() by a callee such as
// get_URL, and freed in the destructor; SysFreeString accepts null, so an unfilled Bstr is fine to
// destroy.
class Bstr {
  public:
    explicit Bstr(std::wstring_view text)
        : value_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    Bstr() = default;
    ~Bstr() { SysFreeString(value_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR Get() const { return value_; }
    BSTR* Out() { return &value_; }
    std::wstring Text() const {
        // Takes SysStringLen characters rather than stopping at the first null, since a BSTR
        // carries its length; a null BSTR gives the empty text.
        return value_ != nullptr ? std::wstring(value_, SysStringLen(value_)) : L"";
    }

  private:
    BSTR value_ = nullptr;
};

}  // namespace

PlayerHost::~PlayerHost() {
    ReleaseControl();
}

// Returns true once the host window exists, even when CreateControl leaves it empty.
bool PlayerHost::Create(HWND parent, int id, const Bounds& bounds) {
    if (!RegisterWindowClass(kClassName, &PlayerHost::Procedure,
                             reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1),
                             LoadCursorW(nullptr, IDC_ARROW))) {
        return false;
    }
    window_ = CreateWindowExW(
        0, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, bounds.left,
        bounds.top, bounds.width, bounds.height, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), this);
    if (window_ == nullptr) {
        return false;
    }
    CreateControl();
    return true;
}

void PlayerHost::CreateControl() {
    const Atl& atl = LoadAtl();
    if (!atl.ready) {
        return;
    }
    RECT area;
    GetClientRect(window_, &area);
    // The window name is the class id, which tells AtlAxWin which control to create; the child
    // fills the host's client area now and WM_SIZE keeps it so.
    control_ =
        CreateWindowExW(0, L"AtlAxWin", kPlayerClassId, WS_CHILD | WS_VISIBLE, 0, 0, area.right,
                        area.bottom, window_, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (control_ == nullptr) {
        return;
    }
    IUnknown* unknown = nullptr;
    // The IUnknown is released once the query is done; player_ keeps its own reference from
    // QueryInterface.
    if (SUCCEEDED(atl.getControl(control_, &unknown)) && unknown != nullptr) {
        // Wine's control answers IWMPPlayer4 but not IDispatch: the interface is called
        // directly.
        unknown->QueryInterface(__uuidof(IWMPPlayer4), reinterpret_cast<void**>(&player_));
        unknown->Release();
    }
    // Without the player interface the AtlAxWin child is of no use, so it is destroyed and
    // control_ cleared, and HasControl then reports false.
    if (player_ == nullptr) {
        DestroyWindow(control_);
        control_ = nullptr;
    }
}

void PlayerHost::ReleaseControl() {
    if (player_ != nullptr) {
        player_->Release();
        player_ = nullptr;
    }
}

// The window text is set from what get_URL returns afterwards, not from `address`, so WM_GETTEXT
// readers see the control's own account of its URL.
void PlayerHost::SetAddress(std::wstring_view address) {
    if (player_ == nullptr) {
        return;
    }
    Bstr url(address);
    player_->put_URL(url.Get());
    SetWindowTextW(window_, Address().c_str());
}

std::wstring PlayerHost::Address() const {
    Bstr url;
    if (player_ == nullptr || FAILED(player_->get_URL(url.Out()))) {
        return {};
    }
    return url.Text();
}

LRESULT CALLBACK PlayerHost::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* host = OwnerOf<PlayerHost>(window, message, lParam);
    if (host != nullptr) {
        switch (message) {
            // LOWORD and HIWORD of lParam are the host's new client width and height.
            case WM_SIZE:
                if (host->control_ != nullptr) {
                    MoveWindow(host->control_, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
                }
                return 0;
            case WM_DESTROY:
                // The control goes with its AtlAxWin window, after this; our reference first.
                host->ReleaseControl();
                // control_ is cleared as well, so no later WM_SIZE moves the child that is being
                // destroyed along with the host.
                host->control_ = nullptr;
                break;
            default:
                break;
        }
    }
    // Every message except WM_SIZE goes on to DefWindowProcW, WM_DESTROY included after the
    // release.
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace brelloq::win32
