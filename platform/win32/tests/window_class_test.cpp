// Window classes: registration keyed by name and module instance, unregistration, class and
// window extra bytes, the system classes.
#include "window_test_support.h"

namespace {

using hv::win32::test::WindowTest;

HINSTANCE fakeInstance(int n) {
    return reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(0x10000 * n));
}

LRESULT CALLBACK plainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

ATOM registerPlain(const char16_t* name, HINSTANCE instance, int clsExtra = 0, int wndExtra = 0,
                   UINT style = 0) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = style;
    wc.lpfnWndProc = plainProc;
    wc.cbClsExtra = clsExtra;
    wc.cbWndExtra = wndExtra;
    wc.hInstance = instance;
    wc.lpszClassName = name;
    return RegisterClassExW(&wc);
}

TEST_F(WindowTest, ClassNamesAreKeyedWithoutCaseAndPerInstance) {
    ATOM atom = registerPlain(u"HvKeyed", fakeInstance(1));
    ASSERT_NE(atom, 0);
    SetLastError(0);
    EXPECT_EQ(registerPlain(u"HVKEYED", fakeInstance(1)), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    EXPECT_EQ(registerPlain(u"hvkeyed", fakeInstance(2)), atom) << "same name, other module: same atom";

    // A window is made from the class of its own module; another module's name does not match.
    HWND w = CreateWindowExW(0, u"HvKeyed", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, fakeInstance(2),
                             nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(GetClassLongPtrW(w, GCLP_HMODULE), reinterpret_cast<ULONG_PTR>(fakeInstance(2)));
    SetLastError(0);
    EXPECT_EQ(CreateWindowExW(0, u"HvKeyed", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, fakeInstance(3),
                              nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));

    // A class with windows stays; without them it goes; a class that is not there cannot.
    EXPECT_FALSE(UnregisterClassW(u"HvKeyed", fakeInstance(2)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
    DestroyWindow(w);
    EXPECT_TRUE(UnregisterClassW(u"HVKeyed", fakeInstance(2)));
    EXPECT_TRUE(UnregisterClassW(MAKEINTATOM(atom), fakeInstance(1))) << "by atom";
    EXPECT_FALSE(UnregisterClassW(u"HvKeyed", fakeInstance(1)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
}

TEST_F(WindowTest, GlobalClassesServeEveryInstance) {
    ASSERT_NE(registerPlain(u"HvGlobal", fakeInstance(1), 0, 0, CS_GLOBALCLASS), 0);
    HWND w = CreateWindowExW(0, u"HvGlobal", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, fakeInstance(7),
                             nullptr);
    EXPECT_NE(w, nullptr);
    DestroyWindow(w);
    EXPECT_TRUE(UnregisterClassW(u"HvGlobal", fakeInstance(1)));
}

TEST_F(WindowTest, ClassInfoAnswersTheAtomAndTheRegisteredFields) {
    ATOM atom = registerPlain(u"HvInfo", nullptr, 16, 24, CS_HREDRAW);
    ASSERT_NE(atom, 0);
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    EXPECT_EQ(GetClassInfoExW(nullptr, u"hvinfo", &info), atom);
    EXPECT_EQ(info.lpfnWndProc, &plainProc);
    EXPECT_EQ(info.cbClsExtra, 16);
    EXPECT_EQ(info.cbWndExtra, 24);
    EXPECT_EQ(info.style, static_cast<UINT>(CS_HREDRAW));

    // The system's static control is there for any module, under its Windows name.
    WNDCLASSW stat{};
    EXPECT_TRUE(GetClassInfoW(nullptr, u"STATIC", &stat));
    EXPECT_NE(stat.lpfnWndProc, nullptr);
    SetLastError(0);
    EXPECT_FALSE(GetClassInfoExW(nullptr, u"HvNoSuchClass", &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));

    HWND w =
        CreateWindowExW(0, MAKEINTATOM(atom), u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr) << "a window can be made by class atom";
    char16_t name[32];
    EXPECT_EQ(GetClassNameW(w, name, 32), 6);
    EXPECT_EQ(std::u16string(name), u"HvInfo");
    EXPECT_EQ(GetClassNameW(w, name, 3), 2) << "truncated with room for the terminator";
    EXPECT_EQ(std::u16string(name), u"Hv");
    DestroyWindow(w);
    UnregisterClassW(u"HvInfo", nullptr);
}

TEST_F(WindowTest, ExtraBytesStartZeroAndStopAtTheirSize) {
    ASSERT_NE(registerPlain(u"HvExtra", nullptr, 8, 16), 0);
    HWND w = CreateWindowExW(0, u"HvExtra", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    struct Case {
        int index;
        bool valid;
    };
    for (Case c : {Case{0, true}, Case{8, true}, Case{9, false}, Case{16, false}}) {
        SetLastError(0);
        EXPECT_EQ(GetWindowLongPtrW(w, c.index), 0) << c.index;
        EXPECT_EQ(GetLastError(), c.valid ? 0u : static_cast<DWORD>(ERROR_INVALID_INDEX)) << c.index;
    }
    EXPECT_EQ(SetWindowLongPtrW(w, 8, 0x1122334455667788), 0);
    EXPECT_EQ(GetWindowLongPtrW(w, 8), 0x1122334455667788);
    EXPECT_EQ(GetWindowLongW(w, 12), 0x11223344) << "a 32-bit read of the upper half";
    EXPECT_EQ(SetWindowLongW(w, 12, 0x7), 0x11223344);
    EXPECT_EQ(GetWindowLongPtrW(w, 8), 0x0000000755667788);

    EXPECT_EQ(SetClassLongPtrW(w, 0, 42), 0u);
    EXPECT_EQ(GetClassLongPtrW(w, 0), 42u);
    SetLastError(0);
    EXPECT_EQ(GetClassLongPtrW(w, 4), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    EXPECT_EQ(SetClassLongW(w, 4, -1), 0u);
    EXPECT_EQ(GetClassLongW(w, 4), 0xFFFFFFFFu);
    EXPECT_EQ(GetClassLongPtrW(w, 0), 0xFFFFFFFF0000002Au) << "the 32-bit write was the upper half";
    SetLastError(0);
    EXPECT_EQ(SetClassLongW(w, 5, 1), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    EXPECT_EQ(GetClassLongW(w, 4), 0xFFFFFFFFu) << "a refused write changes nothing";
    DestroyWindow(w);
    UnregisterClassW(u"HvExtra", nullptr);
}

TEST_F(WindowTest, RegistrationRefusesBadRecords) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc - 8;
    wc.lpszClassName = u"HvBad";
    SetLastError(0);
    EXPECT_EQ(RegisterClassExW(&wc), 0) << "wrong record size";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    wc.cbSize = sizeof wc;
    wc.cbWndExtra = -4;
    EXPECT_EQ(RegisterClassExW(&wc), 0) << "negative extra bytes";
    wc.cbWndExtra = 0;
    wc.lpszClassName = u"";
    EXPECT_EQ(RegisterClassExW(&wc), 0) << "empty name";
}

}  // namespace
