// Drawing one picture into another: unscaled areas, tiles, animation frames and the nine-slice
// stretch, which repeats the edges and the centre of a scalable picture instead of resampling.
// The functor decides what a source pixel does to the target: CopySource copies (or composites a
// transparent source), DyeUsingAlphaMask paints a colour through the source's alpha.
// Coordinates are relative to the target's origin; with clipping on everything is clipped.
#pragma once

#include <uia/picture.h>

#include <gp/rect.h>

#include <cstdint>
#include <type_traits>

namespace HV::UIA {

namespace PictureCombinerFunctors {

struct CopySource {
    struct Parameter {};
    static void drawArea(Picture& target, int x, int y, int width, int height, const Picture& source,
                         int sourceX, int sourceY, const Parameter&);
};

struct DyeUsingAlphaMask {
    // The dye colour, 0xAARRGGBB.
    using Parameter = std::uint32_t;
    static void drawArea(Picture& target, int x, int y, int width, int height, const Picture& source,
                         int sourceX, int sourceY, const Parameter& colour);
};

}  // namespace PictureCombinerFunctors

template <class Functor>
class PictureCombiner {
public:
    explicit PictureCombiner(Picture& target, typename Functor::Parameter parameter = {})
        : target_(target), parameter_(parameter) {}
    virtual ~PictureCombiner() = default;

    // The source area (relative to the source's origin) unscaled at (x, y); only what lies
    // inside the source is read.
    void drawAt(int x, int y, int width, int height, const Picture& source, int sourceX, int sourceY);
    // The area filled with repetitions of the tileWidth x tileHeight source area, anchored at the
    // area's unclipped top-left. A tile size below 1 draws nothing.
    void tile(int x, int y, int width, int height, const Picture& source, int sourceX, int sourceY,
              int tileWidth, int tileHeight);
    // One frame into the destination, nine-slice stretched when the source is scalable; `clip`,
    // when given, narrows the target's clip for the call.
    void draw(const GP::Rect& destination, const Picture& source, unsigned frame, const GP::Rect* clip);
    // One frame, or an area of it, unscaled at (x, y).
    void drawFrame(int x, int y, const Picture& source, unsigned frame, const GP::Rect* sourceArea) requires
        std::is_same_v<Functor, PictureCombinerFunctors::CopySource>;

private:
    // drawAt for an area already clipped to the target.
    void drawClipped(int x, int y, int width, int height, const Picture& source, int sourceX, int sourceY);

    Picture& target_;
    typename Functor::Parameter parameter_;
};

extern template class PictureCombiner<PictureCombinerFunctors::CopySource>;
extern template class PictureCombiner<PictureCombinerFunctors::DyeUsingAlphaMask>;

// The canvas's copies, each through a copy combiner made for the call.
void drawPicture(Picture& target, int x, int y, const Picture& source, unsigned frame,
                 const GP::Rect* sourceArea);
void drawPictureScaled(Picture& target, const GP::Rect& destination, const Picture& source, unsigned frame,
                       const GP::Rect* clip);

}  // namespace HV::UIA
