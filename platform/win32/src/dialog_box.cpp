// DialogBoxIndirectParamW: a dialog window made from a template, and the modal loop that runs it
// with its owner disabled until EndDialog (refused at once in a process without a display). The loop
// dispatches every message of the thread (timers keep ticking) through IsDialogMessageW; a WM_QUIT it meets
// ends it and is posted again so the loop outside sees it too.
#include "dialog_template.h"

#include <win32/internal/display_backend.h>
#include <win32/internal/last_error.h>
#include <win32/winerror.h>
#include <win32/winuser_dialog.h>

#include <algorithm>
#include <map>
#include <mutex>

using namespace hv::win32;

namespace {

constexpr int kBaseUnitX = 8;   // the system font's average character width
constexpr int kBaseUnitY = 16;  // and height, at 96 dpi

struct ModalState {
    bool ended = false;
    INT_PTR result = 0;
    HWND owner = nullptr;
    bool ownerDisabled = false;  // disabled by this dialog, to be enabled again at its end
};

std::mutex& modalLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::map<HWND, ModalState>& modalStates() {
    static auto* states = new std::map<HWND, ModalState>;
    return *states;
}

bool hasEnded(HWND dialog) {
    std::lock_guard guard(modalLock());
    auto it = modalStates().find(dialog);
    return it != modalStates().end() && it->second.ended;
}

// Takes the owner to enable again, if this dialog disabled it and has not done so yet.
HWND takeOwnerToEnable(HWND dialog) {
    std::lock_guard guard(modalLock());
    auto it = modalStates().find(dialog);
    if (it == modalStates().end() || !it->second.ownerDisabled) return nullptr;
    it->second.ownerDisabled = false;
    return it->second.owner;
}

int toPixels(int units, int base, int divisor) {
    return (units * base + divisor / 2) / divisor;
}

// The window rectangle of a dialog: the template's client size in pixels inside its frame, at
// the template's client position relative to the owner's client area, or centred in the work
// area of the owner's monitor (DS_CENTER), and kept inside that work area.
RECT dialogRect(const DialogTemplate& t, DWORD exStyle, HWND owner) {
    RECT r{0, 0, toPixels(t.cx, kBaseUnitX, 4), toPixels(t.cy, kBaseUnitY, 8)};
    AdjustWindowRectEx(&r, t.style, FALSE, exStyle);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    POINT pos{r.left, r.top};
    if (t.style & DS_CENTER) {
        pos = POINT{(work.left + work.right - width) / 2, (work.top + work.bottom - height) / 2};
    } else {
        pos.x += toPixels(t.x, kBaseUnitX, 4);
        pos.y += toPixels(t.y, kBaseUnitY, 8);
        if (owner && !(t.style & DS_ABSALIGN)) ClientToScreen(owner, &pos);
    }
    if (!(t.style & WS_CHILD)) {
        pos.x = std::max<int>(std::min<int>(pos.x, work.right - width), work.left);
        pos.y = std::max<int>(std::min<int>(pos.y, work.bottom - height), work.top);
    }
    return RECT{pos.x, pos.y, pos.x + width, pos.y + height};
}

HWND createDialogWindow(HINSTANCE instance, const DialogTemplate& t, HWND owner, DLGPROC proc) {
    DWORD exStyle = t.exStyle;
    if (t.style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
    const RECT r = dialogRect(t, exStyle, owner);
    LPCWSTR cls = !t.className.empty() ? t.className.c_str()
                  : t.classAtom        ? MAKEINTATOM(t.classAtom)
                                       : WC_DIALOG;
    HWND dialog =
        CreateWindowExW(exStyle, cls, t.title.c_str(), t.style & ~static_cast<DWORD>(WS_VISIBLE), r.left,
                        r.top, r.right - r.left, r.bottom - r.top, owner, nullptr, instance, nullptr);
    if (dialog) SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    return dialog;
}

struct LoopEnd {
    bool quit = false;
    int quitCode = 0;
};

LoopEnd runModalLoop(HWND dialog) {
    LoopEnd end;
    while (IsWindow(dialog) && !hasEnded(dialog)) {
        MSG msg;
        if (!GetMessageW(&msg, nullptr, 0, 0)) {
            end.quit = true;
            end.quitCode = static_cast<int>(msg.wParam);
            break;
        }
        if (!IsDialogMessageW(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return end;
}

}  // namespace

extern "C" {

LONG GetDialogBaseUnits() {
    return MAKELONG(kBaseUnitX, kBaseUnitY);
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner,
                                DLGPROC dialogProc, LPARAM initParam) {
    DialogTemplate t;
    // Dialogs here hold no controls and no menu: a template asking for them is refused, not cut.
    if (!dialogTemplate || !readDialogTemplate(dialogTemplate, &t) || t.controls != 0 || t.hasMenu) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (owner && !IsWindow(owner)) {
        setLastErrorInternal(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    // With no screen to show it on, nobody could ever end the modal loop.
    if (!missingDisplay().empty()) {
        setLastErrorInternal(ERROR_NOT_SUPPORTED);
        return -1;
    }
    if (owner) owner = GetAncestor(owner, GA_ROOT);
    HWND dialog = createDialogWindow(instance, t, owner, dialogProc);
    if (!dialog) return -1;
    {
        std::lock_guard guard(modalLock());
        modalStates()[dialog] = ModalState{false, 0, owner, false};
    }
    if (owner && IsWindowEnabled(owner)) {
        {
            std::lock_guard guard(modalLock());
            modalStates()[dialog].ownerDisabled = true;
        }
        EnableWindow(owner, FALSE);
    }
    SendMessageW(dialog, WM_INITDIALOG, 0, initParam);
    if (IsWindow(dialog) && !hasEnded(dialog)) ShowWindow(dialog, SW_SHOWNORMAL);
    const LoopEnd end = runModalLoop(dialog);

    INT_PTR result = 0;
    {
        std::lock_guard guard(modalLock());
        result = modalStates()[dialog].result;
    }
    // The owner comes back before the dialog goes, so activation returns to it.
    if (HWND enable = takeOwnerToEnable(dialog)) EnableWindow(enable, TRUE);
    if (IsWindow(dialog)) DestroyWindow(dialog);
    {
        std::lock_guard guard(modalLock());
        modalStates().erase(dialog);
    }
    if (end.quit) PostQuitMessage(end.quitCode);
    return result;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    if (!IsWindow(dialog)) {
        setLastErrorInternal(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard guard(modalLock());
        auto& state = modalStates()[dialog];
        state.ended = true;
        state.result = result;
    }
    if (HWND enable = takeOwnerToEnable(dialog)) EnableWindow(enable, TRUE);
    ShowWindow(dialog, SW_HIDE);
    return TRUE;
}

}  // extern "C"
