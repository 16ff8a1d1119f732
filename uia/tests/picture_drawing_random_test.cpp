// Random drawing operations with random clips, origins, sources and frame layouts (fixed seed).
// Run under ASan+UBSan this shows that nothing reads or writes outside a picture; in every build
// it checks that no pixel outside the clip changes and that clip and origin come back as they were.
#include <uia/picture.h>
#include <uia/picture_combiner.h>

#include "picture_test_support.h"

#include <gtest/gtest.h>

#include <random>

using HV::GP::Point;
using HV::GP::Rect;
using HV::UIA::Picture;
using HV::UIA::PictureCombiner;
namespace Functors = HV::UIA::PictureCombinerFunctors;

namespace {

// Every value a round uses comes from this one generator, so the fixed seed replays all 4000
// rounds in the same order and a failing round number can be reproduced.
class RandomDrawing {
public:
    explicit RandomDrawing(unsigned seed) : random_(seed) {}

    // Both bounds are inclusive, as std::uniform_int_distribution takes them, so between(0, 1) is
    // a fair coin and between(0, 12) has thirteen outcomes.
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    // The range runs well past both sides of any target, which is at most 40 pixels across, so
    // anti-aliased lines often start or end outside the picture.
    float coordinate() { return std::uniform_real_distribution<float>(-80.0f, 120.0f)(random_); }
    std::uint32_t colour() {
        const std::uint32_t alphas[] = {0, 1, 0x80, 0xFE, 0xFF};
        // The alpha comes from the five listed values: clear, nearly clear, half, nearly opaque
        // and opaque. The low 24 bits are random. << binds tighter than |, so the alpha is shifted
        // into the top byte before the colour is joined on.
        return alphas[between(0, 4)] << 24 | (static_cast<std::uint32_t>(random_()) & 0xFFFFFF);
    }
    // The four corners are drawn independently, so x1 may fall below x0. Empty and inverted
    // rectangles are therefore common.
    Rect rect() { return Rect{between(-60, 100), between(-60, 100), between(-60, 100), between(-60, 100)}; }

    // A source with random pixels, frames and nine-slice margins (some of them nonsense).
    void randomSource(Picture& source) {
        // A width or height of 0 is possible. The fill loop then runs zero times, and every
        // operation sees an empty source.
        source.resize(between(0, 30), between(0, 30), true);
        for (int i = 0; i < source.width * source.height; ++i) source.pixels[i] = colour();
        source.setTransparent(between(0, 1) == 1);
        source.setLayout(between(0, 3));
        // Frame counts of 0 to 5 and margins of -3 to 20 include negative margins and margins that
        // do not fit a 30-pixel source.
        source.setFrameCount(static_cast<unsigned>(between(0, 5)));
        source.setVerticallyScalable(between(0, 1) == 1);
        source.setHorizontallyScalable(between(0, 1) == 1);
        source.setTopMargin(between(-3, 20));
        source.setBottomMargin(between(-3, 20));
        source.setLeftMargin(between(-3, 20));
        source.setRightMargin(between(-3, 20));
        source.setOrigin(Point{between(-2, 2), between(-2, 2)});
        // This runs last, so the masks are computed from the pixels and layout chosen just above.
        source.computeEmptySectionMasks();
    }

    // One operation; those that do not clip with clipping off run only with clipping on.
    void operation(Picture& target, const Picture& source) {
        const Rect area = rect();
        // The area and the sizes are drawn before the switch, whatever case follows. Sizes of -5
        // to 60 include zero and negative widths and heights.
        const int w = between(-5, 60), h = between(-5, 60);
        switch (between(0, 12)) {
            case 0:
                target.drawLine(between(-80, 120), between(-80, 120), between(-80, 120), between(-80, 120),
                                colour());
                break;
            case 1:
                target.drawLineAntialiased(coordinate(), coordinate(), coordinate(), coordinate(), colour());
                break;
            case 2:
                if (target.clipping) target.drawHorizontalLine(area.x0, area.y0, w, colour());
                break;
            case 3:
                if (target.clipping) target.drawVerticalLine(area.x0, area.y0, h, colour());
                break;
            case 4:
                if (target.clipping) target.drawRect(area.x0, area.y0, w, h, colour());
                break;
            case 5:
                if (target.clipping) target.fillRect(area.x0, area.y0, w, h, colour());
                break;
            case 6:
                if (target.clipping)
                    PictureCombiner<Functors::CopySource>(target).drawAt(area.x0, area.y0, w, h, source,
                                                                         between(-5, 30), between(-5, 30));
                break;
            case 7:
                if (target.clipping)
                    PictureCombiner<Functors::DyeUsingAlphaMask>(target, colour())
                        .tile(area.x0, area.y0, w, h, source, between(-2, 10), between(-2, 10),
                              between(-1, 12), between(-1, 12));
                break;
            case 8:
            case 9: {
                if (!target.clipping) break;
                const Rect clip = rect();
                // Half the time a second clip rectangle goes to the call; otherwise nullptr does.
                const bool withClip = between(0, 1) == 1;
                if (between(0, 1) == 1) {
                    // Frame numbers of 0 to 9 exceed the at most 5 frames that randomSource sets.
                    HV::UIA::drawPictureScaled(target, area, source, static_cast<unsigned>(between(0, 9)),
                                               withClip ? &clip : nullptr);
                } else {
                    PictureCombiner<Functors::DyeUsingAlphaMask>(target, colour())
                        .draw(area, source, static_cast<unsigned>(between(0, 9)), withClip ? &clip : nullptr);
                }
                break;
            }
            case 10:
                if (target.clipping) {
                    // This source area can lie partly or wholly outside the source.
                    const Rect sourceArea{between(-5, 20), between(-5, 20), between(-5, 40), between(-5, 40)};
                    HV::UIA::drawPicture(target, area.x0, area.y0, source,
                                         static_cast<unsigned>(between(0, 9)),
                                         between(0, 1) == 1 ? &sourceArea : nullptr);
                }
                break;
            case 11:
                // A zero-sized copy must leave every pixel as it was.
                if (target.clipping) target.copyRect(0, 0, 0, 0, source, 0, 0);
                break;
            default:
                // Only outcome 12 lands here. The caller sees the origin move and skips its
                // checks.
                target.setOrigin(Point{between(-50, 50), between(-50, 50)});
                break;
        }
    }

private:
    std::mt19937 random_;
};

TEST(PictureDrawing, RandomOperationsStayInsideTheClip) {
    RandomDrawing random(5143);
    Picture target;
    Picture source;
    for (int round = 0; round < 4000; ++round) {
        // The block is shrunk to fit each round, so a write past the pixels reaches memory that
        // ASan can see.
        target.resize(random.between(1, 40), random.between(1, 40), true);
        // The marker value lets any pixel that changed be found afterwards.
        target.fill(0x5A5A5A5A);
        // Rounds 0, 10, 20 and so on build a new source, so round 0 sets one up before its first
        // use, and ten rounds share each source.
        if (round % 10 == 0) random.randomSource(source);
        target.setOrigin(Point{random.between(-50, 50), random.between(-50, 50)});
        // Three of the four outcomes set a clip; the rest leave clipping off.
        if (random.between(0, 3) != 0) target.setClipRect(random.rect());
        const Point origin = target.origin;
        const bool clipping = target.clipping;
        const Rect clip = target.clipRect;
        random.operation(target, source);
        // If the default case happens to pick the same origin, the round falls through to the
        // checks below.
        if (target.origin != origin) continue;  // the operation was a move of the origin
        ASSERT_EQ(target.clipping, clipping) << "round " << round;
        ASSERT_EQ(target.clipRect, clip) << "round " << round;
        // With clipping off, the guarded cases did nothing, so there is no clip to check pixels
        // against.
        if (!clipping) continue;
        for (int y = 0; y < target.height; ++y) {
            for (int x = 0; x < target.width; ++x) {
                // The clip is held relative to the origin. With origin (10, 5), pixel x = 25 has
                // rx = 15.
                const int rx = x - origin.x, ry = y - origin.y;
                // The clip is half-open: x1 and y1 are just outside it.
                const bool inside = rx >= clip.x0 && rx < clip.x1 && ry >= clip.y0 && ry < clip.y1;
                if (!inside) {
                    ASSERT_EQ(target.pixels[y * target.width + x], 0x5A5A5A5Au)
                        << "round " << round << " at " << x << "," << y;
                }
            }
        }
    }
}

}  // namespace
