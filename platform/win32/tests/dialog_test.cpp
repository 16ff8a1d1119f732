// Modal dialogs as Windows runs them: made from an in-memory template whose sizes are dialog units
// of the client area, owned by a window that stays disabled while the modal loop runs (timers
// keep ticking in it), ended by EndDialog, by Escape unless the focused window wants every key,
// or by WM_CLOSE through the Cancel command; a WM_QUIT the loop meets is posted again.
#include "window_test_support.h"

#include <win32/winuser_dialog.h>

#include <hvtest/no_display.h>

#include <cstring>

namespace {

using hv::win32::test::MessageLog;
using hv::win32::test::WindowTest;
namespace nulldisplay = hv::win32::nulldisplay;

// A dialog template without controls: the head, no menu, the dialog class, the title.
std::vector<WORD> dialogTemplate(DWORD style, short x, short y, short cx, short cy,
                                 const std::u16string& title = u"") {
    std::vector<WORD> words(sizeof(DLGTEMPLATE) / 2);
    DLGTEMPLATE head{style, 0, 0, x, y, cx, cy};
    std::memcpy(words.data(), &head, sizeof head);
    words.push_back(0);
    words.push_back(0);
    for (char16_t c : title) words.push_back(c);
    words.push_back(0);
    return words;
}
const DLGTEMPLATE* asTemplate(const std::vector<WORD>& words) {
    return reinterpret_cast<const DLGTEMPLATE*>(words.data());
}

// What the test's dialog does: a callback at WM_INITDIALOG and at each tick of its 5 ms timer.
struct Script {
    std::function<void(HWND)> onInit;
    std::function<void(HWND, int tick)> onTick;
    int ticks = 0;
    std::vector<bool> ownerEnabledAtTick;
    std::vector<UINT> commands;
};
Script& script() {
    static Script s;
    return s;
}

INT_PTR CALLBACK scriptedDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG:
            SetTimer(dialog, 1, 5, nullptr);
            if (script().onInit) script().onInit(dialog);
            return FALSE;
        case WM_TIMER: {
            HWND owner = GetWindow(dialog, GW_OWNER);
            script().ownerEnabledAtTick.push_back(owner && IsWindowEnabled(owner));
            if (script().onTick) script().onTick(dialog, ++script().ticks);
            return TRUE;
        }
        case WM_COMMAND:
            script().commands.push_back(LOWORD(wParam));
            if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
    }
}

// A child that takes every key, as an edit control in a dialog would.
LRESULT CALLBACK wantsAllKeysProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_GETDLGCODE) return DLGC_WANTALLKEYS;
    return hv::win32::test::loggingProc(hwnd, msg, wParam, lParam);
}

class DialogTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        script() = Script{};
        owner_ = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, u"owner", RECT{100, 100, 700, 500});
        hv::win32::test::pumpMessages();
        MessageLog::instance().clear();
    }
    INT_PTR run(DWORD style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_CENTER) {
        auto words = dialogTemplate(style, 0, 0, 100, 50, u"Settings");
        return DialogBoxIndirectParamW(nullptr, asTemplate(words), owner_, scriptedDialogProc, 0);
    }
    HWND owner_ = nullptr;
};

TEST_F(DialogTest, EndDialogFromATimerInsideTheLoopWithTheOwnerDisabledMeanwhile) {
    script().onTick = [](HWND dialog, int tick) {
        if (tick == 3) EndDialog(dialog, 42);
    };
    EXPECT_EQ(run(), 42);
    EXPECT_EQ(script().ticks, 3) << "the timer kept ticking in the modal loop";
    EXPECT_EQ(script().ownerEnabledAtTick, (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(IsWindowEnabled(owner_));
    EXPECT_EQ(MessageLog::instance().messagesOf(owner_, {WM_CANCELMODE, WM_ENABLE}),
              (std::vector<UINT>{WM_CANCELMODE, WM_ENABLE, WM_ENABLE}))
        << "disabling the owner cancels its modes first";
    EXPECT_EQ(GetActiveWindow(), owner_) << "activation returns to the owner";
}

TEST_F(DialogTest, EscapeCancelsUnlessTheFocusedWindowWantsAllKeys) {
    script().onTick = [](HWND, int tick) {
        if (tick == 1) {
            nulldisplay::pressKey(VK_ESCAPE);
            nulldisplay::releaseKey(VK_ESCAPE);
        }
    };
    EXPECT_EQ(run(), IDCANCEL);
    EXPECT_EQ(script().commands, std::vector<UINT>{IDCANCEL});

    WNDCLASSW wc{};
    wc.lpfnWndProc = wantsAllKeysProc;
    wc.lpszClassName = u"HvTestWantsKeys";
    ASSERT_NE(RegisterClassW(&wc), 0);
    script() = Script{};
    HWND edit = nullptr;
    script().onTick = [&](HWND dialog, int tick) {
        if (tick == 1) {
            edit = CreateWindowExW(0, u"HvTestWantsKeys", u"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, dialog,
                                   nullptr, nullptr, nullptr);
            SetFocus(edit);
            nulldisplay::pressKey(VK_ESCAPE);
            nulldisplay::releaseKey(VK_ESCAPE);
        } else if (tick == 3) {
            EndDialog(dialog, 7);
        }
    };
    EXPECT_EQ(run(), 7) << "Escape went to the focused window, not to the dialog";
    EXPECT_TRUE(script().commands.empty());
    auto keys = MessageLog::instance().messagesOf(edit, {WM_KEYDOWN});
    EXPECT_EQ(keys, std::vector<UINT>{WM_KEYDOWN});
    UnregisterClassW(u"HvTestWantsKeys", nullptr);
}

TEST_F(DialogTest, WithoutADisplayNoLoopRunsThatNobodyCouldEnd) {
    bool initialized = false;
    script().onInit = [&](HWND) { initialized = true; };
    // Ends the dialog should one open all the same, so the test fails rather than waits.
    script().onTick = [](HWND dialog, int) { EndDialog(dialog, IDOK); };
    INT_PTR result = 0;
    {
        hv::test::NoDisplay noDisplay;
        result = run();
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_FALSE(initialized);
    EXPECT_TRUE(IsWindowEnabled(owner_));
    EXPECT_EQ(run(), IDOK) << "the null display, named, shows dialogs";
}

TEST_F(DialogTest, CloseBecomesTheCancelCommand) {
    script().onTick = [](HWND dialog, int tick) {
        if (tick == 1) PostMessageW(dialog, WM_CLOSE, 0, 0);
    };
    EXPECT_EQ(run(), IDCANCEL);
    EXPECT_EQ(script().commands, std::vector<UINT>{IDCANCEL});
}

TEST_F(DialogTest, AQuitMetByTheLoopEndsItAndIsPostedAgain) {
    HWND dialog = nullptr;
    script().onTick = [&](HWND d, int tick) {
        dialog = d;
        if (tick == 1) PostQuitMessage(5);
    };
    EXPECT_EQ(run(), 0);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_TRUE(IsWindowEnabled(owner_));
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(5));
}

TEST_F(DialogTest, TheTemplateGivesTheClassTheClientSizeInDialogUnitsAndThePlace) {
    const LONG units = GetDialogBaseUnits();
    const int perX = LOWORD(units);
    const int perY = HIWORD(units);
    struct Seen {
        std::u16string cls, title;
        RECT client{}, window{};
        POINT origin{};
        LONG_PTR user = 0;
    } seen;
    script().onInit = [&](HWND dialog) {
        WCHAR name[64] = {};
        GetClassNameW(dialog, name, 64);
        seen.cls = name;
        GetWindowTextW(dialog, name, 64);
        seen.title = name;
        GetClientRect(dialog, &seen.client);
        GetWindowRect(dialog, &seen.window);
        ClientToScreen(dialog, &seen.origin);
        SetWindowLongPtrW(dialog, DWLP_USER, 0x1234);
        seen.user = GetWindowLongPtrW(dialog, DWLP_USER);
        EndDialog(dialog, 1);
    };
    // At (10, 20) units from the owner's client area, not centred.
    auto words = dialogTemplate(WS_POPUP | WS_CAPTION | DS_MODALFRAME, 10, 20, 100, 50, u"Settings");
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, asTemplate(words), owner_, scriptedDialogProc, 0), 1);
    EXPECT_EQ(seen.cls, u"#32770");
    EXPECT_EQ(seen.title, u"Settings");
    EXPECT_EQ(seen.client, (RECT{0, 0, 100 * perX / 4, 50 * perY / 8}));
    POINT ownerClient{0, 0};
    ClientToScreen(owner_, &ownerClient);
    EXPECT_EQ(seen.origin.x, ownerClient.x + 10 * perX / 4);
    EXPECT_EQ(seen.origin.y, ownerClient.y + 20 * perY / 8);
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, WS_POPUP | WS_CAPTION, FALSE, WS_EX_DLGMODALFRAME);
    EXPECT_EQ(seen.window.right - seen.window.left, seen.client.right - frame.left + frame.right)
        << "DS_MODALFRAME is the modal frame";
    EXPECT_EQ(seen.user, 0x1234);

    // DS_CENTER centres in the work area of the owner's monitor.
    words = dialogTemplate(WS_POPUP | DS_CENTER, 0, 0, 100, 50);
    DialogBoxIndirectParamW(nullptr, asTemplate(words), owner_, scriptedDialogProc, 0);
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(seen.window.left, (work.left + work.right - seen.client.right) / 2);
    EXPECT_EQ(seen.window.top, (work.top + work.bottom - seen.client.bottom) / 2);

    words[4] = 1;  // one control: not something these dialogs hold
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, asTemplate(words), owner_, scriptedDialogProc, 0), -1);
}

TEST_F(DialogTest, ThreadWindowsIncludeHiddenOnesInZOrderButNoMessageOnlyWindow) {
    HWND hidden = makeWindow(WS_POPUP);
    HWND messageOnly =
        CreateWindowExW(0, kLoggingClass, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    HWND top = makeWindow(WS_POPUP | WS_VISIBLE);
    std::vector<HWND> seen;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM param) {
            reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&seen));
    EXPECT_EQ(seen, (std::vector<HWND>{top, hidden, owner_}));
    DestroyWindow(messageOnly);
}

}  // namespace
