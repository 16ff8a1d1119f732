#include <uia/picture_clip_scope.h>
#include <uia/picture_combiner.h>

#include "nine_slice.h"

#include <algorithm>

namespace HV::UIA {

namespace PictureCombinerFunctors {

void CopySource::drawArea(Picture& target, int x, int y, int width, int height, const Picture& source,
                          int sourceX, int sourceY, const Parameter&) {
    target.copyRect(x, y, width, height, source, sourceX, sourceY);
}

void DyeUsingAlphaMask::drawArea(Picture& target, int x, int y, int width, int height, const Picture& source,
                                 int sourceX, int sourceY, const Parameter& colour) {
    const std::uint32_t alpha = colour >> 24;
    for (int row = 0; row < height; ++row) {
        std::uint32_t* to = target.pixelAt(x, y + row);
        const std::uint32_t* mask = source.pixelAt(sourceX, sourceY + row);
        for (int i = 0; i < width; ++i) {
            const std::uint32_t o = (mask[i] >> 24) * alpha / 255;
            std::uint32_t out = to[i] & 0xFF000000u;
            for (int shift = 0; shift <= 16; shift += 8) {
                const std::uint32_t c = (colour >> shift) & 0xFF;
                const std::uint32_t t = (to[i] >> shift) & 0xFF;
                out |= ((o * c + (255 - o) * t) >> 8) << shift;
            }
            to[i] = out;
        }
    }
}

}  // namespace PictureCombinerFunctors

template <class Functor>
void PictureCombiner<Functor>::drawClipped(int x, int y, int width, int height, const Picture& source,
                                           int sourceX, int sourceY) {
    if (width < 1 || height < 1 || source.pixels == nullptr) return;
    // Only pixels of the source are read: an area reaching past it is cut, the target with it.
    const std::int64_t left = std::max<std::int64_t>(sourceX, -std::int64_t{source.origin.x});
    const std::int64_t top = std::max<std::int64_t>(sourceY, -std::int64_t{source.origin.y});
    const std::int64_t right =
        std::min<std::int64_t>(std::int64_t{sourceX} + width, std::int64_t{source.width} - source.origin.x);
    const std::int64_t bottom =
        std::min<std::int64_t>(std::int64_t{sourceY} + height, std::int64_t{source.height} - source.origin.y);
    if (left >= right || top >= bottom) return;
    Functor::drawArea(target_, static_cast<int>(x + (left - sourceX)), static_cast<int>(y + (top - sourceY)),
                      static_cast<int>(right - left), static_cast<int>(bottom - top), source,
                      static_cast<int>(left), static_cast<int>(top), parameter_);
}

template <class Functor>
void PictureCombiner<Functor>::drawAt(int x, int y, int width, int height, const Picture& source, int sourceX,
                                      int sourceY) {
    if (width < 1 || height < 1) return;
    if (target_.clipping) {
        GP::Rect area{x, y, static_cast<int>(std::int64_t{x} + width),
                      static_cast<int>(std::int64_t{y} + height)};
        int cutX = 0;
        int cutY = 0;
        if (!target_.clipToClipRect(area, &cutX, &cutY)) return;
        drawClipped(area.x0, area.y0, area.x1 - area.x0, area.y1 - area.y0, source, sourceX - cutX,
                    sourceY - cutY);
        return;
    }
    drawClipped(x, y, width, height, source, sourceX, sourceY);
}

template <class Functor>
void PictureCombiner<Functor>::tile(int x, int y, int width, int height, const Picture& source, int sourceX,
                                    int sourceY, int tileWidth, int tileHeight) {
    if (width < 1 || height < 1 || tileWidth < 1 || tileHeight < 1) return;
    GP::Rect area{x, y, static_cast<int>(std::int64_t{x} + width),
                  static_cast<int>(std::int64_t{y} + height)};
    int phaseX = 0;
    int phaseY = 0;
    if (target_.clipping) {
        int cutX = 0;
        int cutY = 0;
        if (!target_.clipToClipRect(area, &cutX, &cutY)) return;
        phaseX = static_cast<int>(-std::int64_t{cutX} % tileWidth);
        phaseY = static_cast<int>(-std::int64_t{cutY} % tileHeight);
    }
    int remainingHeight = area.y1 - area.y0;
    int row = area.y0;
    int sourceRow = phaseY;  // offset within the tile
    while (remainingHeight > 0) {
        const int band = std::min(remainingHeight, tileHeight - sourceRow);
        int remainingWidth = area.x1 - area.x0;
        int column = area.x0;
        int sourceColumn = phaseX;
        while (remainingWidth > 0) {
            const int piece = std::min(remainingWidth, tileWidth - sourceColumn);
            drawClipped(column, row, piece, band, source, sourceX + sourceColumn, sourceY + sourceRow);
            column += piece;
            remainingWidth -= piece;
            sourceColumn = 0;
        }
        row += band;
        remainingHeight -= band;
        sourceRow = 0;
    }
}

template <class Functor>
void PictureCombiner<Functor>::draw(const GP::Rect& destination, const Picture& source, unsigned frame,
                                    const GP::Rect* clip) {
    const GP::Point at = source.frameOrigin(frame);
    const int frameWidth = source.frameWidth();
    const int frameHeight = source.frameHeight();
    if (source.scalable() == 0) {
        if (clip == nullptr) {
            drawAt(destination.x0, destination.y0, frameWidth, frameHeight, source, at.x, at.y);
            return;
        }
        PictureClipScope scope(target_, *clip);
        drawAt(destination.x0, destination.y0, frameWidth, frameHeight, source, at.x, at.y);
        return;
    }
    const int destinationWidth = static_cast<int>(std::int64_t{destination.x1} - destination.x0);
    const int destinationHeight = static_cast<int>(std::int64_t{destination.y1} - destination.y0);
    if (destinationWidth == source.width && destinationHeight == source.height &&
        (clip == nullptr || (clip->x1 - clip->x0 == source.width && clip->y1 - clip->y0 == source.height))) {
        const GP::Rect& corner = clip != nullptr ? *clip : destination;
        drawAt(corner.x0, corner.y0, frameWidth, frameHeight, source, at.x, at.y);
        return;
    }
    const DETAIL::NineSlice slice(source);
    if (!slice.hasMiddle()) return;
    const std::size_t frameIndex =
        static_cast<std::size_t>(source.frameCount() >= 2 ? std::min(frame, source.frameCount() - 1) : 0);
    const std::int32_t mask = frameIndex < source.sectionMasks.size() ? source.sectionMasks[frameIndex] : 0;
    auto drawn = [mask](int section) { return (mask & (1 << section)) == 0; };
    PictureClipScope scope(target_, clip != nullptr ? *clip : destination);

    const int L = slice.left, R = slice.right, T = slice.top, B = slice.bottom;
    const int MW = slice.middleWidth, MH = slice.middleHeight;
    const int fx = at.x, fy = at.y;
    const int xr = destination.x1 - R;
    const int yb = destination.y1 - B;
    const int innerLeft = destination.x0 + L;
    const int innerTop = destination.y0 + T;
    const int innerWidth = xr - innerLeft;
    const int innerHeight = yb - innerTop;
    if (T > 0) {
        if (L > 0 && drawn(0)) drawAt(destination.x0, destination.y0, L, T, source, fx, fy);
        if (drawn(1)) tile(innerLeft, destination.y0, innerWidth, T, source, fx + L, fy, MW, T);
        if (R > 0 && drawn(2)) drawAt(xr, destination.y0, R, T, source, fx + L + MW, fy);
    }
    if (drawn(3)) tile(destination.x0, innerTop, L, innerHeight, source, fx, fy + T, L, MH);
    if (drawn(4)) tile(innerLeft, innerTop, innerWidth, innerHeight, source, fx + L, fy + T, MW, MH);
    if (drawn(5)) tile(xr, innerTop, R, innerHeight, source, fx + L + MW, fy + T, R, MH);
    if (B > 0) {
        if (L > 0 && drawn(6)) drawAt(destination.x0, yb, L, B, source, fx, fy + T + MH);
        if (drawn(7)) tile(innerLeft, yb, innerWidth, B, source, fx + L, fy + T + MH, MW, B);
        if (R > 0 && drawn(8)) drawAt(xr, yb, R, B, source, fx + L + MW, fy + T + MH);
    }
}

template <class Functor>
void PictureCombiner<Functor>::drawFrame(
    int x, int y, const Picture& source, unsigned frame,
    const GP::Rect* sourceArea) requires std::is_same_v<Functor, PictureCombinerFunctors::CopySource> {
    GP::Rect area =
        sourceArea != nullptr ? *sourceArea : GP::Rect{0, 0, source.frameWidth(), source.frameHeight()};
    if (source.frameCount() >= 2) {
        const GP::Point at = source.frameOrigin(frame);
        area = GP::Rect{area.x0 + at.x, area.y0 + at.y, area.x1 + at.x, area.y1 + at.y};
    }
    if (area.x0 < 0 || area.y0 < 0 || area.x0 >= source.width || area.y0 >= source.height) return;
    drawAt(x, y, area.x1 - area.x0, area.y1 - area.y0, source, area.x0, area.y0);
}

template class PictureCombiner<PictureCombinerFunctors::CopySource>;
template class PictureCombiner<PictureCombinerFunctors::DyeUsingAlphaMask>;

void drawPicture(Picture& target, int x, int y, const Picture& source, unsigned frame,
                 const GP::Rect* sourceArea) {
    PictureCombiner<PictureCombinerFunctors::CopySource>(target).drawFrame(x, y, source, frame, sourceArea);
}

void drawPictureScaled(Picture& target, const GP::Rect& destination, const Picture& source, unsigned frame,
                       const GP::Rect* clip) {
    PictureCombiner<PictureCombinerFunctors::CopySource>(target).draw(destination, source, frame, clip);
}

}  // namespace HV::UIA
