// The back-buffer canvas: the clipped pixel write, resizing, rotated text, and the pane's clearing
// of the dirty areas before it paints.
#include "gwd_test_support.h"

#include <gwd/background_drawing_canvas.h>

#include <uia/font.h>
#include <uia/font_library.h>

#include <gp/memory_storage.h>
#include <gp/stream.h>

#include <fstream>
#include <iterator>

namespace HV::GWD::test {
namespace {

constexpr std::uint32_t kRed = 0xFFFF0000u;

// Rects are x0, y0, x1, y1 with x1 and y1 exclusive. The clip 2..10 writes (9, 9) but not (10, 5),
// (5, 10) or (1, 5).
TEST(BackgroundDrawingCanvas, ThePixelWriteKeepsInsideTheExclusiveClip) {
    BackgroundDrawingCanvas canvas;
    canvas.resize({20, 20});
    canvas.setClipRect(GP::Rect{2, 2, 10, 10});
    struct Probe {
        GP::Point point;
        bool written;
    };
    const Probe probes[] = {
        {{2, 2}, true}, {{9, 9}, true}, {{10, 5}, false}, {{5, 10}, false}, {{1, 5}, false}};
    for (const Probe& p : probes) {
        canvas.setPixel(p.point, kRed);
        EXPECT_EQ(canvas.getPixel(p.point) == kRed, p.written) << p.point.x << "," << p.point.y;
    }
    // The clip keeps covering the same pixels when the origin moves.
    canvas.setOrigin({5, 5});
    canvas.setPixel({4, 4}, 0xFF00FF00u);  // picture (9, 9)
    canvas.setPixel({5, 5}, 0xFF00FF00u);  // picture (10, 10): outside
    canvas.resetOrigin();
    EXPECT_EQ(canvas.getPixel({9, 9}), 0xFF00FF00u);
    EXPECT_EQ(canvas.getPixel({10, 10}), 0u);
    // A clip of zero width (x0 == x1 == 3) leaves nothing writable.
    canvas.setClipRect(GP::Rect{3, 3, 3, 8});
    canvas.setPixel({3, 4}, kRed);
    EXPECT_EQ(canvas.getPixel({3, 4}), 0u) << "an empty clip writes nothing";
    // After the reset the whole 20 x 20 picture is writable, up to (19, 19).
    canvas.resetClip();
    canvas.setPixel({19, 19}, kRed);
    EXPECT_EQ(canvas.getPixel({19, 19}), kRed);
    canvas.setPixel({20, 19}, kRed);  // outside the picture: nothing, and no stray write
}

// Resizing to the current size keeps the same buffer and its pixels. A different size gives
// cleared pixels.
TEST(BackgroundDrawingCanvas, ResizingToTheSameSizeKeepsThePixels) {
    BackgroundDrawingCanvas canvas;
    canvas.resize({8, 8});
    canvas.fillRect(GP::Rect{0, 0, 8, 8}, kRed);
    std::uint32_t* pixels = canvas.getPixels();
    canvas.resize({8, 8});
    EXPECT_EQ(canvas.getPixels(), pixels);
    EXPECT_EQ(canvas.getPixel({7, 7}), kRed);
    canvas.resize({9, 8});
    EXPECT_EQ(canvas.getPixel({7, 7}), 0u);
    BackgroundDrawingCanvas::BGDrawBuffer borrowed;
    borrowed.resize(4, 4, true);
    // The view draws into the borrowed buffer without owning it, so its resize leaves the buffer's
    // width at 4.
    BackgroundDrawingCanvas view(&borrowed);
    view.resize({10, 10});
    EXPECT_EQ(borrowed.width, 4) << "a canvas never resizes a picture it does not own";
}

class RotatedText : public ::testing::Test {
protected:
    // Reads the font file from the system font directory and loads it at 14 pixels through the
    // fixture's library. The asserts stop the test if the file is missing or the load fails.
    void SetUp() override {
        std::ifstream file("/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(file), {});
        ASSERT_FALSE(bytes.empty()) << "needs fonts-open-sans (tools/packages.txt)";
        GP::MemoryStorage storage(bytes.data(), bytes.size());
        GP::Stream stream(&storage);
        UIA::FontDescription description;
        description.name = u"gwd-canvas-test";
        description.pixelSize = 14;
        description.library = &library;
        ASSERT_TRUE(font.loadFromStream(stream, description));
    }
    // The font is released before the library it was loaded through is shut down.
    void TearDown() override {
        font.release();
        library.shutdown();
    }
    // The rows and columns that got ink.
    static GP::Rect inkOf(const UIA::Picture& picture) {
        // The box starts inverted (x0 = width, x1 = 0) so the first inked pixel sets it. A lone
        // pixel at (3, 4) gives {3, 4, 4, 5}, and a blank picture leaves it inverted.
        GP::Rect ink{picture.width, picture.height, 0, 0};
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                if (picture.pixels[y * picture.width + x] != 0) {
                    ink.x0 = std::min(ink.x0, x);
                    ink.y0 = std::min(ink.y0, y);
                    ink.x1 = std::max(ink.x1, x + 1);
                    ink.y1 = std::max(ink.y1, y + 1);
                }
        return ink;
    }

    std::vector<char> bytes;
    UIA::FontLibrary library;
    UIA::Font font;
};

// Draws into a 20 x 100 area at origin (10, 10) with rotation on, then compares with a flat
// rendering turned by hand.
TEST_F(RotatedText, ALineTurnedToReadUpwards) {
    BackgroundDrawingCanvas canvas;
    canvas.resize({40, 120});
    canvas.setOrigin({10, 10});
    canvas.drawText(u"Level", GP::Rect{0, 0, 20, 100}, font, 0xFFFFFFFFu, UIA::Font::kAlignLeft, true);
    canvas.resetOrigin();
    // The reference: the same line drawn flat into 100 x 20, turned by hand.
    UIA::Picture flat;
    flat.resize(100, 20, true);
    flat.fill(0);
    font.drawText(flat, GP::Rect{0, 0, 100, 20}, u"Level", 5, 0xFFFFFFFFu, UIA::Font::kAlignTop, 0);
    UIA::Picture expected;
    expected.resize(40, 120, true);
    expected.fill(0);
    // Flat pixel (column j, row i) goes to (10 + i, 10 + 99 - j). The start of the line lands at
    // the bottom, so the text reads upwards.
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 100; ++j) expected.blendPixel(10 + i, 10 + 99 - j, flat.pixels[i * 100 + j]);
    const UIA::Picture& got = *canvas.getPicture();
    int differing = 0;
    // Counts every one of the 40 x 120 pixels that differs from the reference.
    for (int k = 0; k < 40 * 120; ++k) differing += got.pixels[k] != expected.pixels[k];
    EXPECT_EQ(differing, 0);
    const GP::Rect ink = inkOf(got);
    EXPECT_GE(ink.x0, 10);
    EXPECT_LE(ink.x1, 30);
    EXPECT_GT(ink.y1 - ink.y0, 20) << "the line runs along the height";
    // The area spans y 10..110, so a line centred along it has its middle near 60.
    EXPECT_NEAR((ink.y0 + ink.y1) / 2, 60, 3) << "no vertical flag: centred along the line";
}

TEST_F(RotatedText, AlignmentsSwapAxesAndTheClipHolds) {
    struct Case {
        int flags;
        bool nearBottom;
    };
    // Rotated, bottom alignment puts all the ink in the lower half (both ink edges below 50) and
    // top alignment in the upper half.
    for (const Case& c : {Case{UIA::Font::kAlignBottom, true}, Case{UIA::Font::kAlignTop, false}}) {
        BackgroundDrawingCanvas canvas;
        canvas.resize({20, 100});
        canvas.drawText(u"Hi", GP::Rect{0, 0, 20, 100}, font, 0xFFFFFFFFu, c.flags, true);
        const GP::Rect ink = inkOf(*canvas.getPicture());
        EXPECT_EQ(ink.y1 > 50, c.nearBottom) << c.flags;
        EXPECT_EQ(ink.y0 > 50, c.nearBottom) << c.flags;
    }
    BackgroundDrawingCanvas clipped;
    clipped.resize({20, 100});
    // A long line clipped to the upper half must leave no ink at or below y 50.
    clipped.setClipRect(GP::Rect{0, 0, 20, 50});
    clipped.drawText(u"Level Level", GP::Rect{0, 0, 20, 100}, font, 0xFFFFFFFFu, UIA::Font::kAlignLeft, true);
    clipped.resetClip();
    EXPECT_LE(inkOf(*clipped.getPicture()).y1, 50);
}

// The canvas starts all red. A popups-only draw leaves it alone, and a root draw clears the dirty
// 5..10 square but not (10, 10).
TEST(PanePainting, DirtyAreasOfTheRootAreClearedBeforePainting) {
    HeadlessHost host;
    host.create(30, 30);
    auto root = makeWidget("root");
    host.setRootWidget(root, u"root");
    BackgroundDrawingCanvas& canvas = host.core.canvas();
    canvas.fillRect(GP::Rect{0, 0, 30, 30}, kRed);
    host.draw(canvas, GP::Region(GP::Rect{5, 5, 10, 10}), Pane::kDrawPopups);
    EXPECT_EQ(canvas.getPixel({6, 6}), kRed) << "popups only: nothing cleared";
    host.draw(canvas, GP::Region(GP::Rect{5, 5, 10, 10}), Pane::kDrawRoot);
    EXPECT_EQ(canvas.getPixel({5, 5}), 0u);
    EXPECT_EQ(canvas.getPixel({9, 9}), 0u);
    EXPECT_EQ(canvas.getPixel({10, 10}), kRed);
}

}  // namespace
}  // namespace HV::GWD::test
