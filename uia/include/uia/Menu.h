// Value wrappers of Win32 menu handles. A wrapper never destroys its handle.
#pragma once

#include <win32/windows.h>

namespace HV::UIA {

class HMenu {
public:
    HMenu() = default;
    explicit HMenu(HMENU handle) : handle_(handle) {}
    HMenu(const HMenu&) = default;
    HMenu& operator=(const HMenu&) = default;
    virtual ~HMenu() = default;

    HMENU handle() const { return handle_; }
    void setHandle(HMENU handle) { handle_ = handle; }

protected:
    HMENU handle_ = nullptr;
};

// The application's menu bar.
class HMenuBar : public HMenu {
public:
    using HMenu::HMenu;
};

}  // namespace HV::UIA
