// Layered windows on X: their clear pixels are cut away with a shape when no compositor runs,
// and with a compositor their X window keeps the alpha in a 32-bit visual.
#include "x11_test_support.h"

#include <X11/extensions/shape.h>

namespace {

using hv::win32::test::X11DisplayTest;
using namespace std::chrono_literals;

// Tests how layered windows reach the X server, using a helper that shows a 40 x 20 popup whose
// left half is opaque red and right half fully clear through UpdateLayeredWindow. The two tests
// then inspect that window's X window over the probe connection. Without a compositor, the first
// polls the bounding shape until it is one rectangle covering the opaque half. The second makes
// the probe own the compositor selection before the window is shown, then expects a 32-bit window
// whose pixels keep their alpha.
constexpr int kWidth = 40, kHeight = 20;
// 0xAARRGGBB with full alpha; masking with 0xFFFFFF gives 0xD02020, the colour read back from a
// window without alpha.
constexpr std::uint32_t kRed = 0xFFD02020;

class X11LayeredTest : public X11DisplayTest {
protected:
    // A layered popup showing a picture whose left half is opaque red and right half clear.
    HWND showLayered() {
        HWND hwnd = makeWindow(WS_POPUP | WS_VISIBLE, nullptr, u"Layered",
                               RECT{60, 70, 60 + kWidth, 70 + kHeight}, WS_EX_LAYERED);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = kWidth;
        // A negative height makes the DIB top-down, so px row y is screen row y.
        info.bmiHeader.biHeight = -kHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        auto* px = static_cast<std::uint32_t*>(bits);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) px[y * kWidth + x] = x < kWidth / 2 ? kRed : 0;
        HDC memory = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(memory, dib);
        POINT from{0, 0};
        SIZE size{kWidth, kHeight};
        // AC_SRC_ALPHA with constant alpha 255 lets each pixel's own alpha decide what is clear.
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        EXPECT_TRUE(UpdateLayeredWindow(hwnd, nullptr, nullptr, &size, memory, &from, 0, &blend, ULW_ALPHA));
        // The DIB is put back out of the memory DC before the DC and bitmap are deleted.
        SelectObject(memory, old);
        DeleteDC(memory);
        DeleteObject(dib);
        return hwnd;
    }
};

TEST_F(X11LayeredTest, WithoutACompositorClearPixelsAreShapedAway) {
    HWND hwnd = showLayered();
    ASSERT_TRUE(awaitMapped(hwnd));
    std::vector<XRectangle> shape;
    // Polls up to 500 x 10 ms, because the shape can arrive after the window is mapped.
    for (int i = 0; i < 500; ++i) {
        int count = 0, ordering = 0;
        XRectangle* rects = XShapeGetRectangles(probe_, xwindow(hwnd), ShapeBounding, &count, &ordering);
        shape.assign(rects, rects + count);
        if (rects) XFree(rects);
        if (shape.size() == 1 && shape[0].width == kWidth / 2) break;
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(shape.size(), 1u);
    EXPECT_EQ(shape[0].x, 0);
    EXPECT_EQ(shape[0].y, 0);
    EXPECT_EQ(shape[0].width, kWidth / 2);
    EXPECT_EQ(shape[0].height, kHeight);
    EXPECT_EQ(hv::win32::test::awaitPixel(probe_, xwindow(hwnd), 3, 3, kRed & 0xFFFFFF), kRed & 0xFFFFFF);
}

TEST_F(X11LayeredTest, WithACompositorTheWindowKeepsItsAlpha) {
    XVisualInfo argb{};
    if (!XMatchVisualInfo(probe_, DefaultScreen(probe_), 32, TrueColor, &argb))
        GTEST_SKIP() << "no 32-bit visual";
    // The probe plays the compositor: it holds the selection compositors hold.
    Window compositor = XCreateSimpleWindow(probe_, DefaultRootWindow(probe_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(probe_, XInternAtom(probe_, "_NET_WM_CM_S0", False), compositor, CurrentTime);
    // XSync makes the ownership reach the server before showLayered creates the window.
    XSync(probe_, False);
    HWND hwnd = showLayered();
    ASSERT_TRUE(awaitMapped(hwnd));
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(probe_, xwindow(hwnd), &attributes));
    EXPECT_EQ(attributes.depth, 32);
    auto argbPixel = [&](int x, int y) {
        XImage* image = XGetImage(probe_, xwindow(hwnd), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return ~0ul;
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return pixel;
    };
    // Compares all 32 bits, alpha included; a failed read returns ~0, which never matches kRed.
    for (int i = 0; i < 500 && argbPixel(3, 3) != kRed; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(argbPixel(3, 3), kRed);
    EXPECT_EQ(argbPixel(kWidth - 3, 3), 0u);  // clear, for the compositor to show what lies below
}

}  // namespace
