#pragma once

// Names that screen readers speak for the window's controls, given the standard Win32 way:
// Dynamic Annotation of the name of each control's client object
// (IAccPropServices::SetHwndPropStr with PROPID_ACC_NAME), which Windows' accessibility
// proxies, Microsoft Active Accessibility's and UI Automation's, report in place of a name
// of their own making. A control that keeps its own name (a button's is its caption) needs
// none. Where the service is missing nothing is named and nothing else changes. Window's
// thread only, on a thread where OLE is initialised; names are UTF-16.

#include <string_view>
#include <vector>
#include <windows.h>

struct IAccPropServices;

namespace brelloq::win32 {

class AccessibleNames {
  public:
    AccessibleNames();
    ~AccessibleNames();
    AccessibleNames(const AccessibleNames&) = delete;
    AccessibleNames& operator=(const AccessibleNames&) = delete;

    // Names `control`, or names it anew, and tells listening screen readers.
    void Set(HWND control, std::wstring_view name);
    // Takes every name given back, before the controls are destroyed.
    void Clear();

  private:
    IAccPropServices* services_ = nullptr;
    std::vector<HWND> named_;
};

}  // namespace brelloq::win32
