// Copying a picture to a window of the null display: the part under the paint rectangle lands at
// the same place, rows the right way up although the window system counts the source from the
// bottom.
#include <uia/device_context.h>
#include <uia/picture.h>

#include "uia_test_support.h"

#include <win32/internal/null_display.h>
#include <win32/internal/window_surface.h>

#include <gtest/gtest.h>

using HV::UIA::DeviceContext;
using HV::UIA::Picture;

namespace {

TEST(DeviceContext, BlitCopiesThePaintRectangleOfAnAsymmetricPicture) {
    HV::UIA::test::TempRoot root;
    hv::win32::nulldisplay::resetForTests();
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"HvUiaBlitTest";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, u"", WS_POPUP | WS_VISIBLE, 0, 0, 8, 6, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    auto surface = hv::win32::windowSurface(hwnd);
    ASSERT_TRUE(surface);

    // 5 x 3, every pixel different; the alpha byte is not shown.
    Picture picture;
    picture.resize(5, 3, true);
    for (int i = 0; i < 15; ++i)
        picture.pixels[i] = 0x12000000u | static_cast<std::uint32_t>(0x10 * (i / 5 + 1) + i % 5);
    HDC hdc = GetDC(hwnd);
    DeviceContext context;
    context.attach(hdc);
    EXPECT_EQ(context.handle(), hdc);
    context.blit(picture);  // no paint record: nothing
    PAINTSTRUCT paint{};
    context.setPaintStruct(&paint);

    struct Case {
        const char* what;
        RECT paintRect;
        RECT copied;
    };
    for (const Case& c : {Case{"inner rectangle", {1, 1, 4, 3}, {1, 1, 4, 3}},
                          Case{"open-ended rectangle: the whole picture", {0, 0, 0, 0}, {0, 0, 5, 3}},
                          Case{"open-ended from a corner", {2, 1, 0, 6}, {2, 1, 5, 3}},
                          Case{"bottom row only", {0, 2, 5, 3}, {0, 2, 5, 3}}}) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard guard(surface->lock);
            std::fill(surface->pixels.begin(), surface->pixels.end(), 0u);
        }
        paint.rcPaint = c.paintRect;
        context.blit(picture);
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 8; ++x) {
                const bool inside =
                    x >= c.copied.left && x < c.copied.right && y >= c.copied.top && y < c.copied.bottom;
                const std::uint32_t expected =
                    inside ? 0xFF000000u | (picture.pixels[y * 5 + x] & 0xFFFFFF) : 0u;
                EXPECT_EQ(surface->pixel(x, y), expected) << x << "," << y;
            }
        }
    }
    context.detach();
    EXPECT_EQ(context.handle(), nullptr);
    ReleaseDC(hwnd, hdc);
    DestroyWindow(hwnd);
    UnregisterClassW(wc.lpszClassName, nullptr);
}

}  // namespace
