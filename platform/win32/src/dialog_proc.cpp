// What the dialog class does with a message: the dialog procedure first (its answer, or the
// value it left in DWLP_MSGRESULT), else the dialog's defaults. And IsDialogMessageW, the
// keyboard of a dialog: Escape becomes IDCANCEL and Enter the default command unless the
// focused window wants every key (DLGC_WANTALLKEYS).
#include <win32/wingdi.h>
#include <win32/winuser_dialog.h>

namespace {

// Messages whose answer is the dialog procedure's return value itself.
bool answersDirectly(UINT msg) {
    switch (msg) {
        case WM_INITDIALOG:
        case WM_COMPAREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
            return true;
        default:
            return false;
    }
}

void sendCommand(HWND dialog, int id) {
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, 0), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

}  // namespace

extern "C" {

LRESULT DefDlgProcW(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dialog, DWLP_DLGPROC));
    if (proc) {
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
        INT_PTR handled = proc(dialog, msg, wParam, lParam);
        if (handled) {
            if (answersDirectly(msg) || !IsWindow(dialog)) return handled;
            return GetWindowLongPtrW(dialog, DWLP_MSGRESULT);
        }
        if (!IsWindow(dialog)) return 0;
    }
    switch (msg) {
        case WM_ERASEBKGND: {
            RECT box;
            auto hdc = reinterpret_cast<HDC>(wParam);
            if (hdc && GetClipBox(hdc, &box) != RGN_ERROR)
                FillRect(hdc, &box, GetSysColorBrush(COLOR_3DFACE));
            return 1;
        }
        case WM_CLOSE:
            // Closing a dialog is its Cancel command.
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
            return 0;
        default:
            return DefWindowProcW(dialog, msg, wParam, lParam);
    }
}

BOOL IsDialogMessageW(HWND dialog, LPMSG msg) {
    if (!dialog || !msg || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd))) return FALSE;
    if (msg->message == WM_KEYDOWN) {
        const LRESULT code =
            SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
        switch (msg->wParam) {
            case VK_ESCAPE:
                if (code & DLGC_WANTALLKEYS) break;
                sendCommand(dialog, IDCANCEL);
                return TRUE;
            case VK_RETURN: {
                if (code & DLGC_WANTALLKEYS) break;
                const auto def = static_cast<DWORD>(SendMessageW(dialog, DM_GETDEFID, 0, 0));
                sendCommand(dialog, HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK);
                return TRUE;
            }
            case VK_TAB:
                if (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS)) break;
                return TRUE;  // no controls to move between
            default:
                break;
        }
    }
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (GetWindowLongPtrW(child, GWLP_ID) == id) return child;
    }
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    return static_cast<int>(GetWindowLongPtrW(hwnd, GWLP_ID));
}

}  // extern "C"
