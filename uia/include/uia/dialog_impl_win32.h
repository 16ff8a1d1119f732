// The Win32 implementation of a dialog: the in-memory template, the owner a dialog gets, and the
// dialog and subclass procedures that turn the dialog window's messages into events.
#pragma once

#include <uia/window_descriptor.h>
#include <uia/window_impl_win32.h>

#include <win32/winuser_dialog.h>

#include <vector>

namespace HV::UIA::DETAIL {

// The template of a dialog without controls, as 16-bit words: the fixed head, no menu, the
// system dialog class and the title. Pixels become dialog units with the base units given
// (GetDialogBaseUnits); a position is taken relative to parentOrigin when there is a parent.
std::vector<WORD> buildDialogTemplate(const WindowDescriptor& descriptor, LONG baseUnits, POINT parentOrigin);

// The first parentless non-popup top-level window of the thread, else the last parentless popup
// seen, else fallback.
HWND findDialogOwner(DWORD threadId, HWND fallback);

class DialogImplWin32 : public WindowImplBaseWin32 {
public:
    using WindowImplBaseWin32::WindowImplBaseWin32;

    void show(bool) override {}
    void bringToTop() override {}
    void destroy() override {}
    void maximize() override {}
    void minimize() override {}
    void restore() override {}
    void getNormalRect(GP::Rect& out, bool) override { out = GP::Rect{}; }
    void setNormalRect(const GP::Rect&, bool) override {}

    // Runs the modal loop; false without showing anything when another dialog is being created,
    // the owner is no window, or the system refuses the template. Once it answers true this
    // object is gone (deleted after the dialog window's last message).
    bool run(const WindowDescriptor& descriptor);

    static INT_PTR CALLBACK dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK subclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    DWORD threadId() const { return threadId_; }

private:
    INT_PTR handleDialogMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT previous(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void onNcDestroy(HWND hwnd);
    bool send(std::uint32_t code, void* data = nullptr);

    WNDPROC previousProc_ = nullptr;
    DWORD threadId_ = 0;
};

}  // namespace HV::UIA::DETAIL
