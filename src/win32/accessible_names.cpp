/*
 * Gives controls screen-reader names through the accessibility property service, which the
 * constructor creates once; Set remembers each control it named so that Clear can take those names
 * back, and both do nothing when the service could not be made.
 */
#include "win32/accessible_names.h"

#include <algorithm>
#include <string>
// clang-format off
#include <initguid.h>  // first: CLSID_AccPropServices and PROPID_ACC_NAME defined here
#include <oleacc.h>
// clang-format on

namespace brelloq::win32 {

AccessibleNames::AccessibleNames() {
    CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                     reinterpret_cast<void**>(&services_));
}

AccessibleNames::~AccessibleNames() {
    if (services_ != nullptr) {
        services_->Release();
    }
}

void AccessibleNames::Set(HWND control, std::wstring_view name) {
    if (services_ == nullptr) {
        return;
    }
    const std::wstring text(name);
    if (SUCCEEDED(services_->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                            PROPID_ACC_NAME, text.c_str())) &&
        std::find(named_.begin(), named_.end(), control) == named_.end()) {
        named_.push_back(control);
    }
    // Sent even when setting the name failed.
    NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, control, OBJID_CLIENT, CHILDID_SELF);
}

void AccessibleNames::Clear() {
    if (services_ == nullptr) {
        return;
    }
    MSAAPROPID name = PROPID_ACC_NAME;
    for (HWND control : named_) {
        services_->ClearHwndProps(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &name,
                                  1);
    }
    named_.clear();
}

}  // namespace brelloq::win32
