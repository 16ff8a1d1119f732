// Drawing into pictures: lines, runs, outlines, fills, copies, the combiners and the nine-slice
// stretch, with clips and origins.
#include <uia/picture.h>
#include <uia/picture_combiner.h>

#include "picture_test_support.h"

#include <gtest/gtest.h>

#include <set>

using HV::GP::Point;
using HV::GP::Rect;
using HV::UIA::Picture;
using HV::UIA::PictureCombiner;
namespace Functors = HV::UIA::PictureCombinerFunctors;

namespace {

constexpr std::uint32_t kBlack = 0xFF000000;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;

// The absolute positions of the pixels that differ from `background`.
std::set<std::pair<int, int>> changed(const Picture& picture, std::uint32_t background = kBlack) {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (picture.pixels[y * picture.width + x] != background) out.insert({x, y});
    return out;
}

std::set<std::pair<int, int>> rowOf(int x0, int x1, int y) {
    std::set<std::pair<int, int>> out;
    for (int x = x0; x < x1; ++x) out.insert({x, y});
    return out;
}

TEST(PictureDrawing, BresenhamLines) {
    Picture picture;
    HV::UIA::test::makePicture(picture, 20, 12, kBlack);
    picture.drawLine(0, 0, 10, 0, kWhite);
    EXPECT_EQ(changed(picture), rowOf(0, 10, 0));

    HV::UIA::test::makePicture(picture, 20, 12, kBlack);
    picture.drawLine(0, 0, 10, 5, kWhite);
    EXPECT_EQ(changed(picture),
              (std::set<std::pair<int, int>>{
                  {0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}, {7, 4}, {8, 4}, {9, 5}}));
    HV::UIA::test::makePicture(picture, 20, 12, kBlack);
    picture.drawLine(3, 3, 3, 3, kWhite);
    picture.drawLine(5, 9, 5, 6, kWhite);  // upwards, end point left out
    EXPECT_EQ(changed(picture), (std::set<std::pair<int, int>>{{5, 9}, {5, 8}, {5, 7}}));

    // Clipped: a line wholly left of the clip draws nothing; one that enters it is drawn from its
    // entry to the clip's edge; with clipping off the picture's edges bound it, origin included.
    HV::UIA::test::makePicture(picture, 20, 12, kBlack);
    picture.setClipRect(Rect{5, 0, 15, 12});
    picture.drawLine(0, 1, 4, 8, kWhite);
    EXPECT_TRUE(changed(picture).empty());
    picture.drawLine(-30, 2, 40, 2, kWhite);
    EXPECT_EQ(changed(picture), rowOf(5, 15, 2));
    HV::UIA::test::makePicture(picture, 20, 12, kBlack);
    picture.setOrigin(Point{4, 3});
    picture.drawLine(-100, 0, 100, 0, kWhite);
    EXPECT_EQ(changed(picture), rowOf(0, 20, 3));
}

TEST(PictureDrawing, AntialiasedLines) {
    Picture picture;
    HV::UIA::test::makePicture(picture, 14, 6, 0);
    picture.drawLineAntialiased(0.0f, 2.0f, 10.0f, 2.0f, 0x00FFFFFF);
    EXPECT_TRUE(changed(picture, 0).empty());
    picture.drawLineAntialiased(0.0f, 2.0f, 10.0f, 2.0f, 0xFF204060);
    EXPECT_EQ(picture.pixels[2 * 14 + 0] >> 24, 127u);
    EXPECT_EQ(picture.pixels[2 * 14 + 10] >> 24, 127u);
    for (int x = 1; x <= 9; ++x) {
        EXPECT_EQ(picture.pixels[2 * 14 + x], 0xFF204060u) << x;
        EXPECT_EQ(picture.pixels[3 * 14 + x] >> 24, 0u) << x;
    }
    // A steep line is the same line with x and y swapped.
    Picture steep;
    HV::UIA::test::makePicture(steep, 6, 14, 0);
    steep.drawLineAntialiased(2.0f, 0.0f, 2.0f, 10.0f, 0xFF204060);
    for (int y = 1; y <= 9; ++y) EXPECT_EQ(steep.pixels[y * 6 + 2], 0xFF204060u) << y;

    // Lines above or left of the picture land on their own rows, not moved into view.
    HV::UIA::test::makePicture(picture, 14, 6, 0);
    picture.drawLineAntialiased(0.0f, -3.0f, 12.0f, -1.0f, 0xFFFFFFFF);
    EXPECT_TRUE(changed(picture, 0).empty());
}

// With clipping off the anti-aliased line is bounded by the picture as the origin sees it; the
// stored rectangle (0, 0, width, height) alone would let a moved origin write past the pixels.
TEST(PictureDrawing, AntialiasedLineWithOriginStaysInside) {
    // The picture sits in a larger block, so that a write past its pixels shows in the spare room.
    Picture picture;
    HV::UIA::test::makePicture(picture, 20, 20, 0);
    ASSERT_TRUE(picture.resize(10, 10, false));
    picture.fill(kBlack);
    picture.setOrigin(Point{6, 6});
    picture.drawLineAntialiased(-6.0f, -6.0f, 9.0f, 9.0f, kWhite);
    for (int i = 100; i < 400; ++i) ASSERT_EQ(picture.pixels[i], 0u) << "written past the picture at " << i;
    EXPECT_TRUE(changed(picture).count({9, 9}));
    EXPECT_TRUE(changed(picture).count({1, 1}));
}

TEST(PictureDrawing, RunsOutlinesAndFills) {
    Picture picture;
    HV::UIA::test::makePicture(picture, 10, 8, kBlack);
    picture.drawHorizontalLine(2, 1, 0, kWhite);
    picture.drawHorizontalLine(2, 1, -3, kWhite);
    picture.drawVerticalLine(2, 1, 0, kWhite);
    EXPECT_TRUE(changed(picture).empty());
    picture.drawHorizontalLine(2, 1, 3, 0x00FFFFFF);  // alpha 0 draws nothing
    EXPECT_TRUE(changed(picture).empty());

    struct Case {
        int height;
        std::set<std::pair<int, int>> pixels;
    };
    for (const Case& c :
         {Case{1, {{1, 1}, {2, 1}, {3, 1}}}, Case{2, {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}}},
          Case{3, {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}}}}) {
        HV::UIA::test::makePicture(picture, 10, 8, kBlack);
        picture.drawRect(1, 1, 3, c.height, kWhite);
        EXPECT_EQ(changed(picture), c.pixels) << "height " << c.height;
    }
    // Clipped on the left: the left column is gone, the rows and the right column stay.
    HV::UIA::test::makePicture(picture, 10, 8, kBlack);
    picture.setClipRect(Rect{2, 0, 10, 8});
    picture.drawRect(1, 1, 4, 4, kWhite);
    EXPECT_EQ(changed(picture), (std::set<std::pair<int, int>>{
                                    {2, 1}, {3, 1}, {4, 1}, {4, 2}, {4, 3}, {2, 4}, {3, 4}, {4, 4}}));
    // Clipped at the top: the top row is gone and the columns start at the clip.
    HV::UIA::test::makePicture(picture, 10, 8, kBlack);
    picture.setClipRect(Rect{0, 2, 10, 8});
    picture.drawRect(1, 1, 3, 4, kWhite);
    EXPECT_EQ(changed(picture),
              (std::set<std::pair<int, int>>{{1, 2}, {3, 2}, {1, 3}, {3, 3}, {1, 4}, {2, 4}, {3, 4}}));

    HV::UIA::test::makePicture(picture, 10, 8, kBlack);
    picture.setOrigin(Point{1, 1});
    picture.setClipRect(Rect{0, 0, 4, 3});
    picture.fillRect(-5, -5, 100, 100, 0x80FFFFFF);
    EXPECT_EQ(changed(picture).size(), 12u);
    EXPECT_EQ(picture.pixels[1 * 10 + 1], 0xFF808080u);
    picture.resetClip();
    picture.fillRect(0, 0, 9, 7, kWhite);  // whole rows at once
    EXPECT_EQ(changed(picture).size(), 63u);
    picture.fillRect(-20, -20, 100, 100, kWhite);  // past every edge: stays inside the pixels
    EXPECT_EQ(changed(picture).size(), 80u);
}

TEST(PictureDrawing, CopyRectStoresOrComposites) {
    Picture source;
    HV::UIA::test::makePicture(source, 2, 1, 0);
    source.pixels[0] = 0x00FF0000;
    source.pixels[1] = 0x8000FF00;
    Picture target;
    HV::UIA::test::makePicture(target, 3, 1, 0xFF0000FF);
    target.copyRect(0, 0, 2, 1, source, 0, 0);
    EXPECT_EQ(HV::UIA::test::pixelsOf(target),
              (std::vector<std::uint32_t>{0x00FF0000, 0x8000FF00, 0xFF0000FF}));
    source.setTransparent(true);
    HV::UIA::test::makePicture(target, 3, 1, 0xFF0000FF);
    target.copyRect(1, 0, 2, 1, source, 0, 0);
    EXPECT_EQ(HV::UIA::test::pixelsOf(target),
              (std::vector<std::uint32_t>{0xFF0000FF, 0xFF0000FF, 0xFF00807F}));
    target.copyRect(0, 0, 0, 1, source, 0, 0);
}

TEST(PictureDrawing, DyeThroughAMask) {
    Picture mask;
    HV::UIA::test::makePicture(mask, 3, 1, 0);
    mask.pixels[0] = 0xFF000000;
    mask.pixels[1] = 0x80123456;
    Picture target;
    HV::UIA::test::makePicture(target, 3, 1, 0x40000000);
    PictureCombiner<Functors::DyeUsingAlphaMask>(target, 0xFFFFFFFF).drawAt(0, 0, 3, 1, mask, 0, 0);
    // 255 x 255 >> 8 is 254; the target's alpha never changes.
    EXPECT_EQ(HV::UIA::test::pixelsOf(target),
              (std::vector<std::uint32_t>{0x40FEFEFE, 0x407F7F7F, 0x40000000}));
}

// A 30 x 30 picture with 10-pixel margins, each pixel naming its section (band x 3 + column).
void makeNineSlice(Picture& source, unsigned frames = 1) {
    HV::UIA::test::makePicture(source, 30, 30 * static_cast<int>(frames), 0);
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < 30; ++x)
            source.pixels[y * 30 + x] = 0xFF000000u |
                                        static_cast<std::uint32_t>(((y % 30) / 10) * 3 + x / 10) << 16 |
                                        static_cast<std::uint32_t>(y / 30) << 8 |
                                        static_cast<std::uint32_t>((x % 10) + (y % 10) * 10);
    source.setFrameCount(frames);
    source.setVerticallyScalable(true);
    source.setHorizontallyScalable(true);
    for (auto set : {&Picture::setTopMargin, &Picture::setBottomMargin, &Picture::setLeftMargin,
                     &Picture::setRightMargin})
        (source.*set)(10);
}

TEST(PictureDrawing, NineSliceRepeatsEdgesAndCentre) {
    Picture source;
    makeNineSlice(source);
    Picture target;
    HV::UIA::test::makePicture(target, 100, 50, 0);
    HV::UIA::drawPictureScaled(target, Rect{0, 0, 100, 50}, source, 0, nullptr);
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 100; ++x) {
            const int band = y < 10 ? 0 : (y >= 40 ? 2 : 1);
            const int column = x < 10 ? 0 : (x >= 90 ? 2 : 1);
            const int dx = column == 2 ? x - 90 : x % 10;
            const int dy = band == 2 ? y - 40 : y % 10;
            ASSERT_EQ(target.pixels[y * 100 + x],
                      0xFF000000u | std::uint32_t(band * 3 + column) << 16 | std::uint32_t(dx + dy * 10))
                << x << "," << y;
        }
    }
    EXPECT_FALSE(target.clipping);
}

TEST(PictureDrawing, FramesAndEmptySections) {
    Picture source;
    makeNineSlice(source, 4);
    Picture target;
    HV::UIA::test::makePicture(target, 30, 30, 0);
    HV::UIA::drawPicture(target, 0, 0, source, 7, nullptr);  // frame 7 of 4 is frame 3
    EXPECT_EQ((target.pixels[0] >> 8) & 0xFF, 3u);
    EXPECT_EQ(target.pixels[29 * 30 + 29] & 0xFF, 99u);
    const Rect area{10, 10, 20, 20};
    HV::UIA::test::makePicture(target, 30, 30, 0);
    HV::UIA::drawPicture(target, 5, 5, source, 1, &area);
    EXPECT_EQ(target.pixels[5 * 30 + 5], 0xFF040100u);
    EXPECT_EQ(changed(target, 0).size(), 100u);

    // The centre of frame 0 is made clear; its mask marks it and the stretch leaves it out.
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 20; ++x) source.pixels[y * 30 + x] = 0x00FFFFFF;
    source.setTransparent(true);
    source.computeEmptySectionMasks();
    ASSERT_EQ(source.sectionMasks.size(), 4u);
    EXPECT_EQ(source.sectionMasks[0], 1 << 4);
    EXPECT_EQ(source.sectionMasks[1], 0);
    HV::UIA::test::makePicture(target, 60, 60, 0xFF0000FFu);
    HV::UIA::drawPictureScaled(target, Rect{0, 0, 60, 60}, source, 0, nullptr);
    EXPECT_EQ(target.pixels[30 * 60 + 30], 0xFF0000FFu);
    EXPECT_NE(target.pixels[5 * 60 + 30], 0xFF0000FFu);

    Picture single;
    HV::UIA::test::makePicture(single, 4, 4, kWhite);  // frame count 0: one frame
    HV::UIA::test::makePicture(target, 8, 8, 0);
    HV::UIA::drawPicture(target, 2, 2, single, 5, nullptr);
    EXPECT_EQ(changed(target, 0).size(), 16u);
}

// The source is read only inside its pixels: an area given past its edge, and margins that do
// not fit the frame, draw what lies inside or nothing.
TEST(PictureDrawing, CombinersReadOnlyInsideTheSource) {
    Picture source;
    HV::UIA::test::makePicture(source, 4, 4, kWhite);
    Picture target;
    HV::UIA::test::makePicture(target, 20, 20, 0);
    const Rect tooLarge{2, 2, 40, 40};
    HV::UIA::drawPicture(target, 0, 0, source, 0, &tooLarge);
    EXPECT_EQ(changed(target, 0), (std::set<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    const Rect outside{-3, 0, 2, 2};
    HV::UIA::drawPicture(target, 10, 10, source, 0, &outside);
    EXPECT_EQ(changed(target, 0).size(), 4u);

    source.setVerticallyScalable(true);
    source.setHorizontallyScalable(true);
    source.setLeftMargin(-8);  // counts as 0
    source.setTopMargin(2);
    source.setBottomMargin(1);
    HV::UIA::test::makePicture(target, 20, 20, 0);
    HV::UIA::drawPictureScaled(target, Rect{0, 0, 20, 20}, source, 0, nullptr);
    EXPECT_EQ(changed(target, 0).size(), 400u);
    source.setRightMargin(0x7FFFFFFF);
    HV::UIA::test::makePicture(target, 20, 20, 0);
    HV::UIA::drawPictureScaled(target, Rect{0, 0, 20, 20}, source, 0, nullptr);
    EXPECT_TRUE(changed(target, 0).empty());
}

TEST(PictureDrawing, TilesAnchorAtTheUnclippedCorner) {
    Picture source;
    HV::UIA::test::makePicture(source, 3, 1, 0);
    for (std::uint32_t i = 0; i < 3; ++i) source.pixels[i] = 0xFF000000u | i;
    Picture target;
    HV::UIA::test::makePicture(target, 10, 1, kWhite);
    PictureCombiner<Functors::CopySource> combiner(target);
    combiner.tile(0, 0, 10, 1, source, 0, 0, 0, 1);
    combiner.tile(0, 0, 10, 1, source, 0, 0, 3, -1);
    combiner.tile(0, 0, 10, 1, source, 0, 0, -3, 1);
    EXPECT_TRUE(changed(target, kWhite).empty());
    target.setClipRect(Rect{4, 0, 9, 1});
    combiner.tile(0, 0, 10, 1, source, 0, 0, 3, 1);
    EXPECT_EQ(HV::UIA::test::pixelsOf(target),
              (std::vector<std::uint32_t>{kWhite, kWhite, kWhite, kWhite, 0xFF000001, 0xFF000002, 0xFF000000,
                                          0xFF000001, 0xFF000002, kWhite}));
}

}  // namespace
