// Shell functions: splitting command lines and opening documents.
#pragma once

#include <win32/winbase.h>
#include <win32/winuser.h>  // the SW_* show commands

#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_DLLNOTFOUND 32
#define SE_ERR_SHARE 26
#define SE_ERR_ASSOCINCOMPLETE 27
#define SE_ERR_DDETIMEOUT 28
#define SE_ERR_DDEFAIL 29
#define SE_ERR_DDEBUSY 30
#define SE_ERR_NOASSOC 31

// ---- Application bars (the taskbar) -------------------------------------------------------------
#define ABM_NEW 0x00000000u
#define ABM_REMOVE 0x00000001u
#define ABM_QUERYPOS 0x00000002u
#define ABM_SETPOS 0x00000003u
#define ABM_GETSTATE 0x00000004u
#define ABM_GETTASKBARPOS 0x00000005u
#define ABM_ACTIVATE 0x00000006u
#define ABM_GETAUTOHIDEBAR 0x00000007u
#define ABM_SETAUTOHIDEBAR 0x00000008u
#define ABM_WINDOWPOSCHANGED 0x00000009u
#define ABM_SETSTATE 0x0000000Au
#define ABS_AUTOHIDE 0x0000001u
#define ABS_ALWAYSONTOP 0x0000002u
#define ABE_LEFT 0
#define ABE_TOP 1
#define ABE_RIGHT 2
#define ABE_BOTTOM 3

struct APPBARDATA {
    DWORD cbSize;
    HWND hWnd;
    UINT uCallbackMessage;
    UINT uEdge;
    RECT rc;
    LPARAM lParam;
};
using PAPPBARDATA = APPBARDATA*;
static_assert(sizeof(APPBARDATA) == 48);

// There is no taskbar here: every question about one answers 0.
extern "C" UINT_PTR SHAppBarMessage(DWORD message, PAPPBARDATA data);

extern "C" {

// Windows' rules: the program name ends at the first blank or tab (or its closing quote) and
// takes no escapes; in the other arguments 2n backslashes before a quote give n and the quote
// opens or closes quoting, 2n+1 give n and a literal quote, and inside quotes a doubled quote is a
// literal quote that ends the quoting. The array is one LocalAlloc block: free it with LocalFree.
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* argumentCount);

// Opens a document, a folder or a URL with xdg-open; "open", "explore" and a null verb are known.
// Answers a value above 32 on success, else SE_ERR_FNF, SE_ERR_PNF or SE_ERR_NOASSOC.
// With HV_SHELL_EXECUTE_LOG set, nothing is opened: each request is appended to that file as one
// line: verb, target (a Linux path or the URL), parameters and show command, separated by tabs.
HINSTANCE ShellExecuteW(HWND window, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        INT show);
HINSTANCE ShellExecuteA(HWND window, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show);
}

// ---- Notification-area icons ---------------------------------------------------------------------
#define NIM_ADD 0x00000000u
#define NIM_MODIFY 0x00000001u
#define NIM_DELETE 0x00000002u
#define NIM_SETFOCUS 0x00000003u
#define NIM_SETVERSION 0x00000004u

#define NIF_MESSAGE 0x00000001u
#define NIF_ICON 0x00000002u
#define NIF_TIP 0x00000004u
#define NIF_STATE 0x00000008u
#define NIF_INFO 0x00000010u
#define NIF_GUID 0x00000020u
#define NIF_REALTIME 0x00000040u
#define NIF_SHOWTIP 0x00000080u

#define NIS_HIDDEN 0x00000001u
#define NIS_SHAREDICON 0x00000002u

typedef struct _NOTIFYICONDATAW {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    WCHAR szTip[128];
    DWORD dwState;
    DWORD dwStateMask;
    WCHAR szInfo[256];
    union {
        UINT uTimeout;
        UINT uVersion;
    };
    WCHAR szInfoTitle[64];
    DWORD dwInfoFlags;
    GUID guidItem;
    HICON hBalloonIcon;
} NOTIFYICONDATAW, *PNOTIFYICONDATAW;
static_assert(sizeof(NOTIFYICONDATAW) == 976, "NOTIFYICONDATAW has its x64 size");

// The sizes of the record's earlier versions, which the call also accepts.
#define NOTIFYICONDATAW_V1_SIZE 168u
#define NOTIFYICONDATAW_V2_SIZE 952u
#define NOTIFYICONDATAW_V3_SIZE 968u

extern "C" BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data);
