// Painting on the null display, as Windows does it: the update region is a region (not its
// bounding box) and WM_PAINT comes only while it is not empty; BeginPaint erases first and clips
// to that region; SetDIBitsToDevice counts its source point from the bottom of the picture even
// for top-down pictures; memory device contexts draw into DIB sections; layered windows show the
// premultiplied picture they are given.
#include "window_test_support.h"

#include <win32/internal/window_surface.h>

namespace {

using hv::win32::test::MessageLog;
using hv::win32::test::WindowTest;

constexpr std::uint32_t kNothing = 0;

// What a test's window does inside its paint: called between BeginPaint and EndPaint.
std::function<void(HWND, const PAINTSTRUCT&)>& painter() {
    static std::function<void(HWND, const PAINTSTRUCT&)> f;
    return f;
}

LRESULT CALLBACK paintingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT && painter()) {
        MessageLog::instance().add(
            hv::win32::test::LoggedMessage{hwnd, msg, wParam, lParam, GetCurrentThreadId()});
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        painter()(hwnd, ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return hv::win32::test::loggingProc(hwnd, msg, wParam, lParam);
}

class PaintTest : public WindowTest {
protected:
    static constexpr const char16_t* kPaintClass = u"HvTestPainting";

    void SetUp() override {
        WindowTest::SetUp();
        WNDCLASSW wc{};
        wc.lpfnWndProc = paintingProc;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<LONG_PTR>(COLOR_WINDOW + 1));
        wc.lpszClassName = kPaintClass;
        ASSERT_NE(RegisterClassW(&wc), 0);
        red_ = CreateSolidBrush(RGB(255, 0, 0));
    }
    void TearDown() override {
        painter() = nullptr;
        for (HWND w : windows_) DestroyWindow(w);
        DeleteObject(red_);
        UnregisterClassW(kPaintClass, nullptr);
        WindowTest::TearDown();
    }
    // A visible frameless window whose client area is exactly w x h at (x, y), already painted once.
    HWND paintWindow(int w, int h, DWORD exStyle = 0, int x = 10, int y = 10) {
        HWND hwnd = CreateWindowExW(exStyle, kPaintClass, u"", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr,
                                    nullptr, nullptr, nullptr);
        windows_.push_back(hwnd);
        hv::win32::test::pumpMessages();
        clear(hwnd);
        MessageLog::instance().clear();
        return hwnd;
    }
    static void clear(HWND hwnd) {
        auto s = hv::win32::windowSurface(hwnd);
        std::lock_guard guard(s->lock);
        std::fill(s->pixels.begin(), s->pixels.end(), kNothing);
    }
    static std::uint32_t pixel(HWND hwnd, int x, int y) {
        return hv::win32::windowSurface(hwnd)->pixel(x, y);
    }

    HBRUSH red_ = nullptr;
    static constexpr std::uint32_t kRed = 0xFFFF0000u;
    static constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

private:
    std::vector<HWND> windows_;
};

TEST_F(PaintTest, TheUpdateRegionIsARegionAndPaintComesOnlyWhileItIsNotEmpty) {
    HWND w = paintWindow(100, 80);
    RECT a{10, 10, 20, 20};
    RECT b{60, 50, 70, 60};
    InvalidateRect(w, &a, FALSE);
    InvalidateRect(w, &b, FALSE);
    RECT bounds;
    ASSERT_TRUE(GetUpdateRect(w, &bounds, FALSE));
    EXPECT_EQ(bounds, (RECT{10, 10, 70, 60})) << "GetUpdateRect answers the bounding box";

    // Validating one piece leaves the other pending; validating the gap between them changes nothing.
    ValidateRect(w, &a);
    RECT gap{20, 20, 60, 50};
    ValidateRect(w, &gap);
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, w, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    ASSERT_TRUE(GetUpdateRect(w, &bounds, FALSE));
    EXPECT_EQ(bounds, b);
    ValidateRect(w, &b);
    EXPECT_FALSE(GetUpdateRect(w, &bounds, FALSE));
    EXPECT_FALSE(PeekMessageW(&msg, w, WM_PAINT, WM_PAINT, PM_NOREMOVE))
        << "an empty region asks for no paint";

    // A hole punched into the middle: the paint device context reaches the frame around it only.
    InvalidateRect(w, nullptr, FALSE);
    RECT hole{30, 20, 70, 60};
    ValidateRect(w, &hole);
    int clipKind = 0;
    RECT clipBox{};
    RECT paintRect{};
    painter() = [&](HWND hwnd, const PAINTSTRUCT& ps) {
        clipKind = GetClipBox(ps.hdc, &clipBox);
        paintRect = ps.rcPaint;
        RECT all{0, 0, 100, 80};
        FillRect(ps.hdc, &all, red_);
        (void)hwnd;
    };
    hv::win32::test::pumpMessages();
    EXPECT_EQ(clipKind, COMPLEXREGION);
    EXPECT_EQ(clipBox, (RECT{0, 0, 100, 80}));
    EXPECT_EQ(paintRect, (RECT{0, 0, 100, 80}));
    EXPECT_EQ(pixel(w, 5, 5), kRed);
    EXPECT_EQ(pixel(w, 29, 40), kRed);
    EXPECT_EQ(pixel(w, 30, 20), kNothing) << "the validated hole is not painted";
    EXPECT_EQ(pixel(w, 69, 59), kNothing);
    EXPECT_EQ(pixel(w, 70, 59), kRed);
    EXPECT_FALSE(PeekMessageW(&msg, w, WM_PAINT, WM_PAINT, PM_NOREMOVE)) << "BeginPaint validated the region";
}

TEST_F(PaintTest, BeginPaintErasesWhenAskedThenThePainterDrawsParentsBeforeChildren) {
    HWND w = paintWindow(60, 40);
    HWND child = CreateWindowExW(0, kPaintClass, u"", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, w, nullptr,
                                 nullptr, nullptr);
    hv::win32::test::pumpMessages();
    clear(w);
    MessageLog::instance().clear();
    std::vector<BOOL> fErase;
    painter() = [&](HWND, const PAINTSTRUCT& ps) { fErase.push_back(ps.fErase); };

    RECT part{0, 0, 30, 30};
    InvalidateRect(w, &part, TRUE);
    hv::win32::test::pumpMessages();
    EXPECT_EQ(MessageLog::instance().sequence({WM_PAINT, WM_ERASEBKGND}),
              (std::vector<std::pair<HWND, UINT>>{
                  {w, WM_PAINT}, {w, WM_ERASEBKGND}, {child, WM_PAINT}, {child, WM_ERASEBKGND}}))
        << "erasing happens inside each window's BeginPaint, the parent before its child";
    EXPECT_EQ(fErase, (std::vector<BOOL>{FALSE, FALSE}))
        << "the class brush erased: nothing left to the painter";
    EXPECT_EQ(pixel(w, 29, 29), kWhite) << "the class brush (COLOR_WINDOW) filled the update region";
    EXPECT_EQ(pixel(w, 30, 29), kNothing) << "and nothing outside it";

    MessageLog::instance().clear();
    InvalidateRect(w, nullptr, FALSE);
    UpdateWindow(w);
    EXPECT_EQ(MessageLog::instance().messagesOf(w, {WM_PAINT, WM_ERASEBKGND}), std::vector<UINT>{WM_PAINT})
        << "no erase was asked for; UpdateWindow painted at once";
    DestroyWindow(child);
}

// A 3 x 2 picture whose every pixel differs: the rows say which is which.
constexpr std::uint32_t kTopRow[3] = {0x11, 0x12, 0x13};
constexpr std::uint32_t kBottomRow[3] = {0x21, 0x22, 0x23};

BITMAPINFO pictureHeader(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

TEST_F(PaintTest, SetDIBitsToDeviceCountsTheSourceFromTheBottomEvenForTopDownPictures) {
    HWND w = paintWindow(10, 10);
    const std::uint32_t topDown[6] = {kTopRow[0],    kTopRow[1],    kTopRow[2],
                                      kBottomRow[0], kBottomRow[1], kBottomRow[2]};
    const std::uint32_t bottomUp[6] = {kBottomRow[0], kBottomRow[1], kBottomRow[2],
                                       kTopRow[0],    kTopRow[1],    kTopRow[2]};
    const BITMAPINFO down = pictureHeader(3, -2);
    const BITMAPINFO up = pictureHeader(3, 2);
    struct Case {
        const char* what;
        const void* bits;
        const BITMAPINFO* info;
        int xSrc, ySrc, width, height;
        std::vector<std::uint32_t> expectedRows;  // destination rows at (0, 0), left to right
    };
    const std::vector<Case> cases = {
        {"whole top-down picture", topDown, &down, 0, 0, 3, 2, {0x11, 0x12, 0x13, 0x21, 0x22, 0x23}},
        {"whole bottom-up picture", bottomUp, &up, 0, 0, 3, 2, {0x11, 0x12, 0x13, 0x21, 0x22, 0x23}},
        // ySrc 1 is the top row in both: the origin is the bottom-left corner.
        {"top row of a top-down picture", topDown, &down, 0, 1, 3, 1, {0x11, 0x12, 0x13}},
        {"top row of a bottom-up picture", bottomUp, &up, 0, 1, 3, 1, {0x11, 0x12, 0x13}},
        {"bottom-right pixel of a top-down picture", topDown, &down, 2, 0, 1, 1, {0x23}},
    };
    for (const Case& c : cases) {
        clear(w);
        HDC hdc = GetDC(w);
        EXPECT_EQ(SetDIBitsToDevice(hdc, 0, 0, c.width, c.height, c.xSrc, c.ySrc, 0, 2, c.bits, c.info,
                                    DIB_RGB_COLORS),
                  2)
            << c.what;
        ReleaseDC(w, hdc);
        for (int i = 0; i < static_cast<int>(c.expectedRows.size()); ++i) {
            EXPECT_EQ(pixel(w, i % c.width, i / c.width), 0xFF000000u | c.expectedRows[i])
                << c.what << " pixel " << i;
        }
        EXPECT_EQ(pixel(w, c.width, 0), kNothing) << c.what << ": nothing beyond the copied width";
    }

    // What a picture helper does to show the part of its top-down picture under a paint rectangle.
    std::vector<std::uint32_t> picture(10 * 10);
    for (int i = 0; i < 100; ++i) picture[i] = static_cast<std::uint32_t>(i);
    const BITMAPINFO whole = pictureHeader(10, -10);
    clear(w);
    RECT area{2, 3, 6, 8};
    InvalidateRect(w, &area, FALSE);
    painter() = [&](HWND, const PAINTSTRUCT& ps) {
        const RECT& r = ps.rcPaint;
        SetDIBitsToDevice(ps.hdc, r.left, r.top, r.right - r.left, r.bottom - r.top, r.left, 10 - r.bottom, 0,
                          10, picture.data(), &whole, DIB_RGB_COLORS);
    };
    hv::win32::test::pumpMessages();
    EXPECT_EQ(pixel(w, 2, 3), 0xFF000000u | 32u);
    EXPECT_EQ(pixel(w, 5, 7), 0xFF000000u | 75u);
    EXPECT_EQ(pixel(w, 6, 7), kNothing);
    EXPECT_EQ(pixel(w, 1, 3), kNothing);
}

TEST_F(PaintTest, MemoryDeviceContextsDrawIntoTheRowsOfTheirDibSection) {
    HDC memory = CreateCompatibleDC(nullptr);
    ASSERT_NE(memory, nullptr);
    for (int height : {4, -4}) {
        const BITMAPINFO info = pictureHeader(3, height);
        void* bits = nullptr;
        HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(dib, nullptr);
        ASSERT_NE(bits, nullptr);
        HGDIOBJ old = SelectObject(memory, dib);
        ASSERT_NE(old, nullptr);
        RECT topRow{0, 0, 3, 1};
        EXPECT_EQ(FillRect(memory, &topRow, red_), 1);
        RECT box;
        EXPECT_EQ(GetClipBox(memory, &box), SIMPLEREGION);
        EXPECT_EQ(box, (RECT{0, 0, 3, 4}));
        GdiFlush();
        const auto* px = static_cast<const std::uint32_t*>(bits);
        const int topInMemory = height > 0 ? 3 : 0;  // bottom-up pictures keep their top row last
        EXPECT_EQ(px[topInMemory * 3 + 1], 0x00FF0000u) << "GDI leaves the alpha byte of a picture 0";
        EXPECT_EQ(px[(3 - topInMemory) * 3 + 1], kNothing);
        EXPECT_FALSE(DeleteObject(dib)) << "a selected bitmap is not deleted";
        EXPECT_EQ(SelectObject(memory, old), dib);
        EXPECT_TRUE(DeleteObject(dib));
    }
    const BITMAPINFO eightBit = [] {
        BITMAPINFO i = pictureHeader(3, 3);
        i.bmiHeader.biBitCount = 8;
        return i;
    }();
    EXPECT_EQ(CreateDIBSection(nullptr, &eightBit, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr)
        << "only 32-bit pictures";
    EXPECT_TRUE(DeleteDC(memory));
    EXPECT_FALSE(DeleteDC(memory));
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(240, 240, 240));
}

TEST_F(PaintTest, LayeredWindowsShowThePremultipliedPictureTheyAreGiven) {
    HWND layered = paintWindow(4, 4, WS_EX_LAYERED);
    // A bottom-up picture, as a layered presentation makes it: its first row in memory is the bottom.
    const BITMAPINFO info = pictureHeader(2, 2);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* px = static_cast<std::uint32_t*>(bits);
    px[0] = 0x80400000u;  // bottom-left: half-transparent red at half strength, premultiplied
    px[2] = 0xFF00FF00u;  // top-left: opaque green
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, dib);
    POINT to{200, 150};
    SIZE size{2, 2};
    POINT from{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ASSERT_TRUE(UpdateLayeredWindow(layered, nullptr, &to, &size, memory, &from, 0, &blend, ULW_ALPHA));
    RECT r;
    GetWindowRect(layered, &r);
    EXPECT_EQ(r, (RECT{200, 150, 202, 152})) << "the window takes the picture's place and size";
    EXPECT_EQ(pixel(layered, 0, 0), 0xFF00FF00u);
    EXPECT_EQ(pixel(layered, 0, 1), 0x80400000u) << "kept premultiplied, alpha and all";

    HWND plain = paintWindow(4, 4);
    EXPECT_FALSE(UpdateLayeredWindow(plain, nullptr, nullptr, &size, memory, &from, 0, &blend, ULW_ALPHA))
        << "only a window with WS_EX_LAYERED";
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(dib);
}

}  // namespace
