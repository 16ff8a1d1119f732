// Notification-area icons as the shell keeps them, and clicks arriving as the callback message.
#include "window_test_support.h"

#include <win32/internal/null_display_tray.h>
#include <win32/shellapi.h>

#include <cstddef>

namespace {

using hv::win32::test::MessageLog;
using hv::win32::test::WindowTest;
namespace nulldisplay = hv::win32::nulldisplay;

static_assert(offsetof(NOTIFYICONDATAW, hWnd) == 8);
static_assert(offsetof(NOTIFYICONDATAW, hIcon) == 32);
static_assert(offsetof(NOTIFYICONDATAW, szTip) == 40);
static_assert(offsetof(NOTIFYICONDATAW, szInfo) == 304);
static_assert(offsetof(NOTIFYICONDATAW, guidItem) == 952);

constexpr UINT kCallback = 0x8002;

class TrayTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        window_ = CreateWindowExW(0, kLoggingClass, u"SysTrayWindow", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr,
                                  nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        nulldisplay::resetTrayForTests();
        DestroyWindow(window_);
        WindowTest::TearDown();
    }
    NOTIFYICONDATAW record(UINT flags, const std::u16string& tip = u"") const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = window_;
        data.uID = 1;
        data.uFlags = flags;
        data.uCallbackMessage = kCallback;
        data.hIcon = reinterpret_cast<HICON>(0x77);
        std::copy(tip.begin(), tip.end(), data.szTip);
        return data;
    }
    HWND window_ = nullptr;
};

TEST_F(TrayTest, IconsAreAddedChangedAndDeletedOncePerWindowAndId) {
    auto data = record(NIF_MESSAGE | NIF_ICON | NIF_TIP, u"Velmo");
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &data));  // already there
    auto icons = hv::win32::trayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].hwnd, window_);
    EXPECT_EQ(icons[0].callbackMessage, kCallback);
    EXPECT_EQ(icons[0].icon, reinterpret_cast<HICON>(0x77));
    EXPECT_EQ(icons[0].tip, u"Velmo");

    auto tipOnly = record(NIF_TIP, u"Streaming");
    tipOnly.hIcon = nullptr;  // not named in the flags: left alone
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &tipOnly));
    icons = hv::win32::trayIcons();
    EXPECT_EQ(icons[0].tip, u"Streaming");
    EXPECT_EQ(icons[0].icon, reinterpret_cast<HICON>(0x77));

    auto other = record(NIF_TIP);
    other.uID = 2;
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &other));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &other));
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    EXPECT_TRUE(hv::win32::trayIcons().empty());

    data.hWnd = reinterpret_cast<HWND>(0x1234);  // no such window
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &data));
}

TEST_F(TrayTest, RecordSizeAndTipLengthFollowTheRecordsVersion) {
    auto full = record(NIF_TIP, std::u16string(128, u'x'));  // fills the field, no terminator
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &full));
    EXPECT_EQ(hv::win32::trayIcons()[0].tip, std::u16string(127, u'x'));

    auto first = record(NIF_TIP, std::u16string(100, u'y'));
    first.cbSize = NOTIFYICONDATAW_V1_SIZE;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &first));
    EXPECT_EQ(hv::win32::trayIcons()[0].tip, std::u16string(63, u'y'));

    first.cbSize = 500;
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &first));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(TrayTest, ClicksArriveAsTheCallbackMessage) {
    auto data = record(NIF_MESSAGE);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    MessageLog::instance().clear();
    EXPECT_TRUE(nulldisplay::doubleClickTrayIcon(window_, 1, VK_LBUTTON));
    EXPECT_TRUE(nulldisplay::clickTrayIcon(window_, 1, VK_RBUTTON));
    EXPECT_FALSE(nulldisplay::clickTrayIcon(window_, 2, VK_RBUTTON));
    hv::win32::test::pumpMessages();
    std::vector<LPARAM> mouse;
    for (auto& e : MessageLog::instance().entries()) {
        if (e.hwnd != window_ || e.message != kCallback) continue;
        EXPECT_EQ(e.wParam, 1u);
        mouse.push_back(e.lParam);
    }
    EXPECT_EQ(mouse, (std::vector<LPARAM>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP,
                                          WM_RBUTTONDOWN, WM_RBUTTONUP}));

    auto silent = record(0);  // an icon that asked for no messages gets none
    silent.uID = 3;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &silent));
    EXPECT_FALSE(nulldisplay::clickTrayIcon(window_, 3, VK_LBUTTON));
}

}  // namespace
