// The driver's view of the program for screen readers: whether this system keeps the names
// a program gives its controls, and the name Microsoft Active Accessibility reads for one.

#include "remote/window_driver_win.h"

// clang-format off
#include <initguid.h>  // first: the accessibility GUIDs defined here
#include <oleacc.h>
// clang-format on

namespace brelloq::remote {

bool AnnotatedNamesKept() {
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    bool kept = false;
    IAccPropServices* services = nullptr;
    HWND probe = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    if (probe != nullptr &&
        SUCCEEDED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IAccPropServices, reinterpret_cast<void**>(&services)))) {
        kept = SUCCEEDED(services->SetHwndPropStr(probe, static_cast<DWORD>(OBJID_CLIENT),
                                                  CHILDID_SELF, PROPID_ACC_NAME, L"probe"));
        MSAAPROPID name = PROPID_ACC_NAME;
        services->ClearHwndProps(probe, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &name, 1);
        services->Release();
    }
    if (probe != nullptr) {
        DestroyWindow(probe);
    }
    if (com) {
        CoUninitialize();
    }
    return kept;
}

std::wstring RunningWindow::AccessibleName(std::wstring_view name) const {
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    std::wstring spoken;
    IAccessible* accessible = nullptr;
    if (SUCCEEDED(AccessibleObjectFromWindow(Control(name), static_cast<DWORD>(OBJID_CLIENT),
                                             IID_IAccessible,
                                             reinterpret_cast<void**>(&accessible)))) {
        VARIANT self{};
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        BSTR text = nullptr;
        if (accessible->get_accName(self, &text) == S_OK && text != nullptr) {
            spoken.assign(text, SysStringLen(text));
        }
        SysFreeString(text);
        accessible->Release();
    }
    if (com) {
        CoUninitialize();
    }
    return spoken;
}

}  // namespace brelloq::remote
