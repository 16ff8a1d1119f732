#include <uia/picture.h>

#include "compositing.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace HV::UIA {
namespace {

// Coordinates computed from a size and an origin can leave 32 bits; they are limited instead.
std::int32_t limited(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

bool Picture::allocate(int newWidth, int newHeight, bool shrink) {
    if (newWidth < 0 || newHeight < 0) return false;
    const std::size_t pixelCount = static_cast<std::size_t>(newWidth) * static_cast<std::size_t>(newHeight);
    if (pixelCount > (kMaxBlockSize - kHeaderSize) / 4) return false;
    const std::size_t needed = pixelCount * 4 + kHeaderSize;
    if (needed != blockSize_ && (blockSize_ < needed || shrink)) {
        block_.reset();
        pixels = nullptr;
        width = 0;
        height = 0;
        blockSize_ = 0;
        block_.reset(new std::uint8_t[needed]);
        blockSize_ = static_cast<std::uint32_t>(needed);
    }
    if (!block_) {
        blockSize_ = 0;
        return false;
    }
    pixels = reinterpret_cast<std::uint32_t*>(block_.get() + kHeaderSize);
    return true;
}

bool Picture::resize(int newWidth, int newHeight, bool shrink) {
    if (!allocate(newWidth, newHeight, shrink)) return false;
    width = newWidth;
    height = newHeight;
    origin = GP::Point{};
    resetClip();
    return true;
}

void Picture::fill(std::uint32_t colour) {
    if (pixels == nullptr) return;
    std::fill_n(pixels, std::size_t(width) * std::size_t(height), colour);
}

void Picture::fillRectOpaque(const GP::Rect& rect, std::uint32_t colour) {
    for (int y = rect.y0; y < rect.y1; ++y) {
        if (rect.x1 > rect.x0) std::fill_n(pixelAt(rect.x0, y), rect.x1 - rect.x0, colour);
    }
}

void Picture::flipVertically() {
    if (pixels == nullptr || width == 0) return;
    std::vector<std::uint32_t> row(static_cast<std::size_t>(width));
    const std::size_t bytes = row.size() * 4;
    for (int i = 0; i < height / 2; ++i) {
        std::uint32_t* top = pixels + std::size_t(i) * width;
        std::uint32_t* bottom = pixels + std::size_t(height - 1 - i) * width;
        std::memcpy(row.data(), top, bytes);
        std::memcpy(top, bottom, bytes);
        std::memcpy(bottom, row.data(), bytes);
    }
}

GP::Rect Picture::relativeBounds() const {
    return GP::Rect{limited(-std::int64_t{origin.x}), limited(-std::int64_t{origin.y}),
                    limited(std::int64_t{width} - origin.x), limited(std::int64_t{height} - origin.y)};
}

void Picture::resetClip() {
    clipping = false;
    clipRect = GP::Rect{0, 0, width, height};
}

void Picture::setClipRect(const GP::Rect& rect) {
    GP::Rect clip = relativeBounds();
    clip.intersect(GP::Rect{0, 0, clip.x1, clip.y1});
    clip.intersect(rect);
    clipRect = clip;
    clipping = true;
}

void Picture::setOrigin(const GP::Point& point) {
    if (!clipping) {
        origin = point;
        return;
    }
    const std::int64_t dx = std::int64_t{origin.x} - point.x;
    const std::int64_t dy = std::int64_t{origin.y} - point.y;
    const GP::Rect moved{limited(clipRect.x0 + dx), limited(clipRect.y0 + dy), limited(clipRect.x1 + dx),
                         limited(clipRect.y1 + dy)};
    origin = point;
    setClipRect(moved);
}

bool Picture::clipToClipRect(GP::Rect& rect, int* cutX, int* cutY) const {
    const bool reversedX = rect.x0 > rect.x1;
    const bool reversedY = rect.y0 > rect.y1;
    if (reversedX) std::swap(rect.x0, rect.x1);
    if (reversedY) std::swap(rect.y0, rect.y1);
    const GP::Rect before = rect;
    rect.intersect(clipRect);
    if (rect.isEmpty()) return false;
    if (cutX != nullptr) *cutX = before.x0 - rect.x0;
    if (cutY != nullptr) *cutY = before.y0 - rect.y0;
    if (reversedX) std::swap(rect.x0, rect.x1);
    if (reversedY) std::swap(rect.y0, rect.y1);
    return true;
}

void Picture::blendPixel(int x, int y, std::uint32_t colour) {
    std::uint32_t* pixel = pixelAt(x, y);
    *pixel = DETAIL::composite(*pixel, colour);
}

void Picture::writeRun(std::uint32_t* first, std::size_t count, std::size_t step, std::uint32_t colour) {
    const std::uint32_t alpha = colour >> 24;
    if (alpha == 0) return;
    if (alpha == 255 && step == 1) {
        std::fill_n(first, count, colour);
        return;
    }
    for (std::size_t i = 0; i < count; ++i, first += step) {
        *first = alpha == 255 ? colour : DETAIL::composite(*first, colour);
    }
}

}  // namespace HV::UIA
