// Subclassing through GWLP_WNDPROC with CallWindowProcW, window data, and style changes.
#include "window_test_support.h"

namespace {

using hv::win32::test::MessageLog;
using hv::win32::test::WindowTest;

// A private message above WM_USER that only these procedures answer.
constexpr UINT kAsk = WM_USER + 1;

// Each layer answers kAsk with what the layer below answers times ten plus its own digit, so
// the answer spells the chain from the bottom up.
WNDPROC belowFirst = nullptr;
// Each holds the procedure that was in place before its layer, as returned by SetWindowLongPtrW;
// each layer calls down through its own variable.
WNDPROC belowSecond = nullptr;

LRESULT CALLBACK baseProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kAsk) return 1;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK firstLayer(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Every message is passed down first, and only kAsk's answer is changed: the base answers 1,
    // which becomes 12.
    LRESULT below = CallWindowProcW(belowFirst, hwnd, msg, wParam, lParam);
    return msg == kAsk ? below * 10 + 2 : below;
}

LRESULT CALLBACK secondLayer(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // On top of firstLayer, 12 becomes 123.
    LRESULT below = CallWindowProcW(belowSecond, hwnd, msg, wParam, lParam);
    return msg == kAsk ? below * 10 + 3 : below;
}

TEST_F(WindowTest, SubclassesChainThroughCallWindowProc) {
    ASSERT_NE(hv::win32::test::registerSimpleClass(u"HvLayered", baseProc), 0);
    HWND w =
        CreateWindowExW(0, u"HvLayered", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(SendMessageW(w, kAsk, 0, 0), 1);

    // SetWindowLongPtrW returns the procedure it replaced, which here is the class procedure.
    belowFirst =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(firstLayer)));
    EXPECT_EQ(belowFirst, &baseProc);
    EXPECT_EQ(SendMessageW(w, kAsk, 0, 0), 12);
    belowSecond = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(secondLayer)));
    EXPECT_EQ(belowSecond, &firstLayer);
    EXPECT_EQ(SendMessageW(w, kAsk, 0, 0), 123);
    EXPECT_EQ(GetWindowLongPtrW(w, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&secondLayer));

    // Taking the top layer off restores the chain below; the class keeps its own procedure.
    SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(belowSecond));
    EXPECT_EQ(SendMessageW(w, kAsk, 0, 0), 12);
    // The class procedure is unaffected by per-window replacement, and new windows of the class
    // start with it.
    EXPECT_EQ(GetClassLongPtrW(w, GCLP_WNDPROC), reinterpret_cast<ULONG_PTR>(&baseProc));
    HWND fresh =
        CreateWindowExW(0, u"HvLayered", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(SendMessageW(fresh, kAsk, 0, 0), 1) << "a new window starts with the class procedure";
    DestroyWindow(fresh);
    DestroyWindow(w);
    UnregisterClassW(u"HvLayered", nullptr);
}

WNDPROC staticDefault = nullptr;

LRESULT CALLBACK keyWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // kAsk returns the value stored in the window's user data; every other message goes to the
    // STATIC procedure that was replaced.
    if (msg == kAsk) return GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    return CallWindowProcW(staticDefault, hwnd, msg, wParam, lParam);
}

TEST_F(WindowTest, AMessageOnlyStaticControlCanBeSubclassedAndCarryUserData) {
    HWND key =
        CreateWindowExW(0, u"STATIC", u"HvKeyWindow", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(key, nullptr);
    staticDefault = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(key, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(keyWindowProc)));
    ASSERT_NE(staticDefault, nullptr);
    SetWindowLongPtrW(key, GWLP_USERDATA, 0x5150);
    EXPECT_EQ(SendMessageW(key, kAsk, 0, 0), 0x5150);
    char16_t text[32];
    // 11 is the length of "HvKeyWindow".
    EXPECT_EQ(GetWindowTextW(key, text, 32), 11) << "other messages still reach the static control";
    HWND root = GetAncestor(key, GA_PARENT);
    EXPECT_TRUE(IsWindow(root)) << "message-only windows hang under a message root";
    EXPECT_NE(root, GetDesktopWindow());
    // The window is not WS_CHILD, so GetParent reports no parent even though it hangs under the
    // message root.
    EXPECT_EQ(GetParent(key), nullptr);
    // Searching under HWND_MESSAGE matches the title regardless of case.
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, nullptr, u"hvkeywindow"), key);
    EXPECT_EQ(FindWindowW(nullptr, u"HvKeyWindow"), nullptr)
        << "message-only windows are not top-level windows";
    DestroyWindow(key);
}

LRESULT CALLBACK styleGuardProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    hv::win32::test::MessageLog::instance().add({hwnd, msg, wParam, lParam, GetCurrentThreadId()});
    // wParam says which long is changing; changing styleNew before DefWindowProcW amends the style
    // that is actually stored.
    if (msg == WM_STYLECHANGING && wParam == static_cast<WPARAM>(GWL_STYLE)) {
        reinterpret_cast<STYLESTRUCT*>(lParam)->styleNew &=
            ~static_cast<DWORD>(WS_DISABLED);  // never disabled
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST_F(WindowTest, PropertiesAreNamedWithoutCaseOrByAtom) {
    HWND w = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    // The values 1 and 2 only serve as distinguishable markers; nothing dereferences them.
    HANDLE one = reinterpret_cast<HANDLE>(1), two = reinterpret_cast<HANDLE>(2);
    EXPECT_TRUE(SetPropW(w, u"HvProp", one));
    EXPECT_EQ(GetPropW(w, u"HVPROP"), one);
    EXPECT_TRUE(SetPropW(w, u"hvprop", two)) << "the same property, replaced";
    EXPECT_EQ(GetPropW(w, u"HvProp"), two);
    // MAKEINTATOM names a property by an atom instead of a string.
    EXPECT_TRUE(SetPropW(w, MAKEINTATOM(0xC123), one));
    EXPECT_EQ(GetPropW(w, MAKEINTATOM(0xC123)), one);
    EXPECT_EQ(GetPropW(w, u"HvOther"), nullptr);

    // RemovePropW returns the handle that was stored; the name matches regardless of case.
    EXPECT_EQ(RemovePropW(w, u"HVPROP"), two);
    EXPECT_EQ(GetPropW(w, u"HvProp"), nullptr);
    EXPECT_EQ(RemovePropW(w, u"HvProp"), nullptr) << "already gone";
    EXPECT_EQ(GetPropW(w, MAKEINTATOM(0xC123)), one) << "the other property stays";

    SetLastError(0);
    // A null name is rejected with ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(SetPropW(w, nullptr, one));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    DestroyWindow(w);
    EXPECT_FALSE(SetPropW(w, u"HvProp", one)) << "a destroyed window";
    EXPECT_EQ(GetPropW(w, u"HvProp"), nullptr);
}

TEST_F(WindowTest, StyleChangesAreAnnouncedAndMayBeAmended) {
    ASSERT_NE(hv::win32::test::registerSimpleClass(u"HvStyleGuard", styleGuardProc), 0);
    HWND w =
        CreateWindowExW(0, u"HvStyleGuard", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    MessageLog::instance().clear();
    // The request adds WS_DISABLED and WS_BORDER; the guard strips the first, so only the border
    // takes effect.
    LONG old = SetWindowLongW(w, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_DISABLED | WS_BORDER));
    // SetWindowLongW returns the style as it was before the change.
    EXPECT_EQ(static_cast<DWORD>(old) & WS_POPUP, static_cast<DWORD>(WS_POPUP));
    EXPECT_EQ(MessageLog::instance().messagesOf(w, {WM_STYLECHANGING, WM_STYLECHANGED}),
              (std::vector<UINT>{WM_STYLECHANGING, WM_STYLECHANGED}));
    DWORD now = static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE));
    EXPECT_TRUE(now & WS_BORDER);
    EXPECT_FALSE(now & WS_DISABLED);

    // 64-bit code reads procedures and instances only through the pointer-sized calls.
    SetLastError(0);
    EXPECT_EQ(GetWindowLongW(w, GWLP_WNDPROC), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    DestroyWindow(w);
    UnregisterClassW(u"HvStyleGuard", nullptr);
}

}  // namespace
