// Pictures: the layout properties and their 33-byte form, the pixel block, clip and origin, and
// the compositing rule.
#include <uia/picture.h>
#include <uia/picture_clip_scope.h>

#include "picture_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using HV::GP::Point;
using HV::GP::Rect;
using HV::UIA::Picture;
using HV::UIA::PictureClipScope;
using HV::UIA::PictureProperties;

namespace {

// A frame count of 0 counts as one frame, so frameHeight(100) is the whole 100. With a horizontal
// layout and 4 frames the width is split (100 / 4 = 25) and the height passes through. With a
// vertical layout the roles swap.
TEST(PictureProperties, DefaultsAndFrameSizes) {
    PictureProperties properties;
    EXPECT_EQ(properties.layout(), 1u);
    EXPECT_EQ(properties.frameCount(), 0u);
    EXPECT_EQ(properties.frameHeight(100), 100);
    properties.setHorizontalLayout(true);
    properties.setFrameCount(4);
    EXPECT_EQ(properties.frameWidth(100), 25);
    EXPECT_EQ(properties.frameHeight(20), 20);
    properties.setHorizontalLayout(false);
    EXPECT_EQ(properties.frameWidth(20), 20);
    EXPECT_EQ(properties.frameHeight(100), 25);
    properties.setFrameCount(0xFFFFFFFF);  // a skin's nonsense stays a division, not a fault
    // 100 divided by 0xFFFFFFFF frames is 0.
    EXPECT_EQ(properties.frameHeight(100), 0);
    properties.setVerticallyScalable(true);
    properties.setHorizontallyScalable(true);
    properties.setVerticallyScalable(false);
    // The two flags are separate bits. Horizontal alone gives 2 here, and vertical alone gives 1
    // in the serialised test below.
    EXPECT_EQ(properties.scalable(), 2u);
}

// Counts the change hook.
class WatchedProperties : public PictureProperties {
public:
    // Each setter call adds one, so the eight setters below give 8. A whole read adds only 1.
    void changed() override { ++changes; }
    int changes = 0;
};

TEST(PictureProperties, SerialisedFormInBothByteOrders) {
    for (std::uint32_t order : {HV::GP::Stream::kStoredOrder, HV::GP::Stream::kSwappedOrder}) {
        WatchedProperties written;
        written.setTransparent(true);
        written.setLayout(2);
        written.setFrameCount(7);
        written.setVerticallyScalable(true);
        written.setTopMargin(-3);
        written.setBottomMargin(4);
        written.setLeftMargin(0x01020304);
        written.setRightMargin(6);
        EXPECT_EQ(written.changes, 8);
        // The buffer is one byte longer than the serialised size and pre-filled with 0xEE, so a
        // write of a 34th byte would show at bytes[33].
        std::vector<std::uint8_t> bytes(PictureProperties::kSerialisedSize + 1, 0xEE);
        HV::GP::MemoryStorage storage(bytes.data(), bytes.size());
        HV::GP::Stream stream(&storage, order);
        ASSERT_TRUE(written.write(stream));
        EXPECT_EQ(storage.tell(), 33);
        const bool stored = order == HV::GP::Stream::kStoredOrder;
        // The version is a 4-byte field whose low byte sits first in stored order and last in
        // swapped order. Transparent is a single byte at 4 in both orders, and the left margin's
        // low byte 0x04 lands at 25 or 28.
        EXPECT_EQ(bytes[stored ? 0 : 3], 1);  // version
        EXPECT_EQ(bytes[4], 1);               // transparent
        EXPECT_EQ(bytes[stored ? 25 : 28], 0x04);
        EXPECT_EQ(bytes[33], 0xEE);

        // The version is overwritten before the read to show that read accepts any version.
        bytes[stored ? 0 : 3] = 9;  // any version is read
        WatchedProperties read;
        // The stream is rewound so that the same storage and stream are read back.
        storage.seek(0, HV::GP::IStorage::kFromBegin);
        ASSERT_TRUE(read.read(stream));
        EXPECT_EQ(read.changes, 1);
        EXPECT_TRUE(read.transparent());
        EXPECT_EQ(read.layout(), 2u);
        EXPECT_EQ(read.frameCount(), 7u);
        EXPECT_EQ(read.scalable(), 1u);
        EXPECT_EQ(read.topMargin(), -3);
        EXPECT_EQ(read.bottomMargin(), 4);
        EXPECT_EQ(read.leftMargin(), 0x01020304);
        EXPECT_EQ(read.rightMargin(), 6);
    }
}

// The block is a 40-byte header plus 4 bytes per pixel: 10 x 10 gives 400 + 40 = 440. A smaller
// size keeps the 440-byte block unless shrink is true, which gives 5 x 4 x 4 + 40 = 120. Width 0
// leaves only the header.
TEST(Picture, AllocationReusesLargerBlocksUnlessAskedToShrink) {
    Picture picture;
    EXPECT_EQ(picture.pixels, nullptr);
    ASSERT_TRUE(picture.resize(10, 10, false));
    EXPECT_EQ(picture.blockSize(), 440u);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(picture.pixels), picture.headerArea() + 40);
    ASSERT_TRUE(picture.resize(5, 4, false));
    EXPECT_EQ(picture.blockSize(), 440u);
    EXPECT_EQ(picture.width, 5);
    ASSERT_TRUE(picture.resize(5, 4, true));
    EXPECT_EQ(picture.blockSize(), 5u * 4 * 4 + 40);
    ASSERT_TRUE(picture.resize(0, 7, true));
    EXPECT_EQ(picture.blockSize(), 40u);
}

// Sizes whose byte count overflows 32 bits (or int) or passes the cap are refused, and the picture
// keeps what it had; computed in 32 bits they would wrap to a small block and be written past.
TEST(Picture, OversizedOrNegativeSizesAreRefused) {
    Picture picture;
    ASSERT_TRUE(picture.resize(3, 2, true));
    picture.fill(0x12345678);
    struct Case {
        int width, height;
    };
    // 65536 x 65536 x 4 wraps 32 bits, and -1 is negative. 16385 x 16384 x 4 is 1,073,807,360
    // bytes, which fits in an int, so the cap is what refuses it.
    for (const Case c : {Case{65536, 65536}, Case{0x40000000, 4}, Case{0x7FFFFFFF, 0x7FFFFFFF}, Case{-1, 5},
                         Case{5, -1}, Case{16385, 16384}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_FALSE(picture.resize(c.width, c.height, true));
        EXPECT_EQ(picture.width, 3);
        EXPECT_EQ(picture.blockSize(), 3u * 2 * 4 + 40);
        // Pixel 5 is the last of the six. Its fill value shows the old pixels survive each
        // refusal.
        EXPECT_EQ(picture.pixels[5], 0x12345678u);
    }
    // 8192 x 8191 x 4 is 268,402,688 bytes, which stays under the cap.
    EXPECT_TRUE(picture.allocate(8192, 8191, true));
}

TEST(Picture, FlipVerticallySwapsRows) {
    Picture picture;
    picture.resize(2, 3, true);
    for (int i = 0; i < 6; ++i) picture.pixels[i] = static_cast<std::uint32_t>(i);
    // The three 2-pixel rows are reversed as whole rows; the order within each row is kept.
    picture.flipVertically();
    EXPECT_EQ(HV::UIA::test::pixelsOf(picture), (std::vector<std::uint32_t>{4, 5, 2, 3, 0, 1}));
}

// Clip and origin: each row sets an origin (and maybe a clip) on a 100 x 100 picture and says
// what the clip rectangle becomes.
TEST(Picture, ClipAndOrigin) {
    enum Step { kSetClip, kSetOrigin, kReset };
    struct Case {
        const char* what;
        std::vector<std::pair<Step, Rect>> steps;  // the origin goes in x0, y0
        bool clipping;
        Rect clip;
    };
    // The clip is cut to the picture as the origin sees it, and it is stored relative to the
    // origin. Clip 20..60 with origin (10, 5) becomes 10..50 by 15..55. Moving the origin back to
    // (0, 0) restores 20..60, so the part cut off earlier is not lost.
    const std::vector<Case> cases = {
        {"new picture", {}, false, {0, 0, 100, 100}},
        {"clip inside", {{kSetClip, {10, 20, 30, 40}}}, true, {10, 20, 30, 40}},
        {"clip larger than the picture", {{kSetClip, {-50, -50, 500, 500}}}, true, {0, 0, 100, 100}},
        {"origin 10,10 limits any clip to 90 x 90",
         {{kSetOrigin, {10, 10, 0, 0}}, {kSetClip, {-50, -50, 500, 500}}},
         true,
         {0, 0, 90, 90}},
        {"clip left of the origin is cut",
         {{kSetOrigin, {50, 0, 0, 0}}, {kSetClip, {-20, 0, 10, 10}}},
         true,
         {0, 0, 10, 10}},
        {"empty intersection", {{kSetClip, {200, 200, 300, 300}}}, true, {0, 0, 0, 0}},
        {"origin without clipping leaves the rectangle",
         {{kSetOrigin, {30, 40, 0, 0}}},
         false,
         {0, 0, 100, 100}},
        {"origin moves an active clip over the same pixels",
         {{kSetClip, {20, 20, 60, 60}}, {kSetOrigin, {10, 5, 0, 0}}},
         true,
         {10, 15, 50, 55}},
        {"moving the origin back restores the clip",
         {{kSetClip, {20, 20, 60, 60}}, {kSetOrigin, {10, 5, 0, 0}}, {kSetOrigin, {0, 0, 0, 0}}},
         true,
         {20, 20, 60, 60}},
        {"pixels left of a new origin drop out of the clip",
         {{kSetClip, {20, 20, 60, 60}}, {kSetOrigin, {40, 0, 0, 0}}},
         true,
         {0, 20, 20, 60}},
        {"reset", {{kSetClip, {1, 2, 3, 4}}, {kReset, {}}}, false, {0, 0, 100, 100}},
        {"extreme origin",
         {{kSetOrigin, {0x7FFFFFF0, -0x7FFFFFF0, 0, 0}}, {kSetClip, {0, 0, 10, 10}}},
         true,
         {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh 100 x 100 picture with no clip and origin (0, 0).
        Picture picture;
        picture.resize(100, 100, true);
        for (const auto& [step, r] : c.steps) {
            if (step == kSetClip) picture.setClipRect(r);
            if (step == kSetOrigin) picture.setOrigin(Point{r.x0, r.y0});
            if (step == kReset) picture.resetClip();
        }
        EXPECT_EQ(picture.clipping, c.clipping);
        EXPECT_EQ(picture.clipRect, c.clip);
    }
}

// The cut is the old corner minus the new one. {0, 0, 30, 30} inside clip {10, 20, 50, 60} becomes
// {10, 20, 30, 30}, with cuts -10 and -20. A rectangle wholly outside returns false, and its
// contents are then not checked.
TEST(Picture, ClipToClipRectReportsTheCut) {
    Picture picture;
    picture.resize(100, 100, true);
    picture.setClipRect(Rect{10, 20, 50, 60});
    struct Case {
        Rect in;
        bool kept;
        Rect out;
        int cutX, cutY;
    };
    for (const Case& c :
         {Case{{0, 0, 30, 30}, true, {10, 20, 30, 30}, -10, -20},
          Case{{15, 25, 40, 45}, true, {15, 25, 40, 45}, 0, 0},
          Case{{30, 30, 0, 0}, true, {30, 30, 10, 20}, -10, -20}, Case{{60, 0, 70, 10}, false, {}, 0, 0}}) {
        Rect r = c.in;
        int cutX = 0, cutY = 0;
        EXPECT_EQ(picture.clipToClipRect(r, &cutX, &cutY), c.kept);
        if (!c.kept) continue;
        EXPECT_EQ(r, c.out);
        EXPECT_EQ(cutX, c.cutX);
        EXPECT_EQ(cutY, c.cutY);
    }
}

// The scope intersects its rectangle with any clip already set: 40..80 with 0..50 gives 40..50. On
// leaving, it restores the clipping flag, the clip and the origin, even after both were changed
// inside it.
TEST(PictureClipScope, NarrowsAndRestores) {
    Picture picture;
    picture.resize(100, 100, true);
    {
        PictureClipScope scope(picture, Rect{10, 10, 20, 20});
        EXPECT_TRUE(picture.clipping);
        EXPECT_EQ(picture.clipRect, (Rect{10, 10, 20, 20}));
        picture.setOrigin(Point{5, 5});
    }
    EXPECT_FALSE(picture.clipping);
    EXPECT_EQ(picture.origin, (Point{0, 0}));
    EXPECT_EQ(picture.clipRect, (Rect{0, 0, 100, 100}));

    picture.setClipRect(Rect{0, 0, 50, 50});
    {
        PictureClipScope scope(picture, Rect{40, 40, 80, 80});
        EXPECT_EQ(picture.clipRect, (Rect{40, 40, 50, 50}));
        picture.setOrigin(Point{-3, 7});
        picture.setClipRect(Rect{0, 0, 1, 1});
    }
    EXPECT_TRUE(picture.clipping);
    EXPECT_EQ(picture.origin, (Point{0, 0}));
    EXPECT_EQ(picture.clipRect, (Rect{0, 0, 50, 50}));
}

// In a 1 x 1 picture with origin (0, 0), blendPixel(0, 0) hits the only pixel.
std::uint32_t blendOnce(std::uint32_t destination, std::uint32_t source) {
    Picture picture;
    picture.resize(1, 1, true);
    picture.pixels[0] = destination;
    picture.blendPixel(0, 0, source);
    return picture.pixels[0];
}

TEST(Picture, BlendRuleEdgeCases) {
    struct Case {
        const char* what;
        std::uint32_t destination, source, result;
    };
    // These cases follow OVER with colours that are not premultiplied. In half over half, the
    // alpha is 128 + 128 x 127 / 255, about 192 = 0xC0, and red is 255 x 128 / 192, about 170 =
    // 0xAA. A clear source onto a clear pixel zeroes the colour too.
    for (const Case& c : {
             Case{"opaque source is stored", 0x80112233, 0xFFABCDEF, 0xFFABCDEF},
             Case{"half red over opaque blue", 0xFF0000FF, 0x80FF0000, 0xFF80007F},
             Case{"half red onto transparent", 0x00000000, 0x80FF0000, 0x80FF0000},
             Case{"clear source keeps an opaque pixel", 0xFF123456, 0x00FFFFFF, 0xFF123456},
             Case{"clear source onto transparent gives 0", 0x00FFFFFF, 0x00ABCDEF, 0x00000000},
             Case{"half over half", 0x800000FF, 0x80FF0000, 0xC0AA0055},
             Case{"faint over faint stays faint", 0x01FFFFFF, 0x01000000, 0x027F7F7F},
         }) {
        EXPECT_EQ(blendOnce(c.destination, c.source), c.result)
            << c.what << std::hex << " got 0x" << blendOnce(c.destination, c.source);
    }
    Picture picture;
    picture.resize(3, 3, true);
    picture.fill(0xFF000000);
    picture.setOrigin(Point{1, 2});
    // With origin (1, 2), (-1, -2) is absolute (0, 0), which is pixel 0, and (1, 0) is (2, 2),
    // which is pixel 2 x 3 + 2 = 8.
    picture.blendPixel(-1, -2, 0xFFFFFFFF);
    picture.blendPixel(1, 0, 0xFF00FF00);
    EXPECT_EQ(picture.pixels[0], 0xFFFFFFFFu);
    EXPECT_EQ(picture.pixels[8], 0xFF00FF00u);
}

// Over an opaque destination the rule is floating-point OVER to within 1 in every channel.
TEST(Picture, BlendMatchesFloatOverOnOpaqueDestinations) {
    std::mt19937 random(140);
    for (int i = 0; i < 200000; ++i) {
        // ORing in 0xFF000000 makes every destination opaque, so the result's alpha must stay 255.
        const std::uint32_t destination = random() | 0xFF000000u;
        const std::uint32_t source = random();
        const std::uint32_t blended = blendOnce(destination, source);
        const double sa = (source >> 24) / 255.0;
        ASSERT_EQ(blended >> 24, 255u);
        // Shifts of 0, 8 and 16 cover the three colour bytes, and alpha is left out. Each must be
        // within 1 of the floating-point OVER.
        for (int shift = 0; shift <= 16; shift += 8) {
            const double s = (source >> shift) & 0xFF;
            const double d = (destination >> shift) & 0xFF;
            const double over = s * sa + d * (1 - sa);
            ASSERT_LE(std::fabs(((blended >> shift) & 0xFF) - over), 1.0)
                << std::hex << destination << " " << source << " -> " << blended;
        }
    }
}

}  // namespace
