// Plain (Bresenham) and anti-aliased (Wu) lines.
#include <uia/picture.h>

#include "compositing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace HV::UIA {
namespace {

bool inside(const GP::Rect& r, std::int64_t x, std::int64_t y) {
    return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
}

// The floor of n / d and the remainder in [0, d), for d > 0.
std::pair<std::int64_t, std::int64_t> floorDivide(std::int64_t n, std::int64_t d) {
    std::int64_t q = n / d;
    std::int64_t r = n % d;
    if (r < 0) {
        --q;
        r += d;
    }
    return {q, r};
}

// Anti-aliased end points beyond this many pixels draw nothing: no picture comes near it, and the
// integer arithmetic below stays exact.
constexpr float kLargestCoordinate = 1 << 20;

}  // namespace

void Picture::drawLine(int x0, int y0, int x1, int y1, std::uint32_t colour) {
    if (pixels == nullptr || (x0 == x1 && y0 == y1)) return;
    const GP::Rect bounds = clipping ? clipRect : relativeBounds();
    const bool bothInside = inside(bounds, x0, y0) && inside(bounds, x1, y1);
    if (!bothInside) {
        if ((x0 < bounds.x0 && x1 < bounds.x0) || (x0 >= bounds.x1 && x1 >= bounds.x1) ||
            (y0 < bounds.y0 && y1 < bounds.y0) || (y0 >= bounds.y1 && y1 >= bounds.y1))
            return;
    }
    const std::int64_t dx = std::int64_t{x1} - x0;
    const std::int64_t dy = std::int64_t{y1} - y0;
    const bool majorIsX = 2 * std::llabs(dy) < 2 * std::llabs(dx);
    const std::int64_t dMajor = majorIsX ? std::llabs(dx) : std::llabs(dy);
    const std::int64_t dMinor = majorIsX ? std::llabs(dy) : std::llabs(dx);
    const int stepX = dx < 0 ? -1 : 1;
    const int stepY = dy < 0 ? -1 : 1;
    std::int64_t x = x0;
    std::int64_t y = y0;
    std::int64_t error = 2 * dMinor - dMajor;
    for (std::int64_t i = 0; i < dMajor; ++i) {
        if (bothInside || inside(bounds, x, y)) {
            std::uint32_t* pixel = pixelAt(static_cast<int>(x), static_cast<int>(y));
            *pixel = DETAIL::composite(*pixel, colour);
        } else if ((x < bounds.x0 && x1 < bounds.x0) || (x >= bounds.x1 && x1 >= bounds.x1) ||
                   (y < bounds.y0 && y1 < bounds.y0) || (y >= bounds.y1 && y1 >= bounds.y1)) {
            return;  // left the bounds towards the end point: nothing more to draw
        }
        if (majorIsX) {
            x += stepX;
        } else {
            y += stepY;
        }
        if (error >= 0) {
            if (majorIsX) {
                y += stepY;
            } else {
                x += stepX;
            }
            error -= 2 * dMajor;
        }
        error += 2 * dMinor;
    }
}

void Picture::drawLineAntialiased(float x0, float y0, float x1, float y1, std::uint32_t colour) {
    if (pixels == nullptr) return;
    for (float v : {x0, y0, x1, y1}) {
        if (!(std::fabs(v) <= kLargestCoordinate)) return;
    }
    // Pixels are tested against the clip, or with clipping off against the picture itself: the
    // stored rectangle (0, 0, width, height) would let a moved origin reach outside the pixels.
    const GP::Rect bounds = clipping ? clipRect : relativeBounds();
    if (clipping) {
        const int left = static_cast<int>(std::min(x0, x1));
        const int top = static_cast<int>(std::min(y0, y1));
        const GP::Rect box{left, top, left + static_cast<int>(std::fabs(x1 - x0)) + 1,
                           top + static_cast<int>(std::fabs(y1 - y0)) + 1};
        if (clipRect.isEmpty() || !box.overlaps(clipRect)) return;
    }
    const std::uint32_t alpha = colour >> 24;
    const std::uint32_t rgb = colour & 0x00FFFFFF;
    std::int64_t h = static_cast<std::int64_t>((x1 - x0) * static_cast<float>(alpha));
    std::int64_t v = static_cast<std::int64_t>((y1 - y0) * static_cast<float>(alpha));
    const bool steep = std::llabs(h) < std::llabs(v);
    if (steep) {
        std::swap(x0, y0);
        std::swap(x1, y1);
        std::swap(h, v);
    }
    if (h < 0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        h = -h;
        v = -v;
    }
    if (h == 0) return;

    auto plot = [&](std::int64_t major, std::int64_t minor, std::uint32_t a) {
        const std::int64_t x = steep ? minor : major;
        const std::int64_t y = steep ? major : minor;
        if (inside(bounds, x, y)) blendPixel(static_cast<int>(x), static_cast<int>(y), (a << 24) | rgb);
    };
    // The minor position at major coordinate i is numerator(i) / h.
    auto numerator = [&](double i) {
        return static_cast<std::int64_t>((i - x0) * static_cast<double>(v) + static_cast<double>(h) * y0);
    };
    auto plotPair = [&](std::int64_t i, std::int64_t n, double gap) {
        const auto [row, fraction] = floorDivide(n, h);
        const auto upper = static_cast<std::uint32_t>(static_cast<std::int64_t>(alpha) * (h - fraction) / h);
        const auto lower = static_cast<std::uint32_t>(static_cast<std::int64_t>(alpha) * fraction / h);
        plot(i, row, static_cast<std::uint32_t>(upper * gap));
        plot(i, row + 1, static_cast<std::uint32_t>(lower * gap));
    };

    const double first = static_cast<double>(x0) + 0.5;
    const double last = static_cast<double>(x1) + 0.5;
    const auto i0 = static_cast<std::int64_t>(first);
    const auto i1 = static_cast<std::int64_t>(last);
    const std::int64_t firstPart =
        floorDivide(static_cast<std::int64_t>(static_cast<double>(h) * first), h).second;
    const std::int64_t lastPart =
        floorDivide(static_cast<std::int64_t>(static_cast<double>(h) * last), h).second;
    plotPair(i0, numerator(static_cast<double>(i0)),
             static_cast<double>(h - firstPart) / static_cast<double>(h));
    plotPair(i1, numerator(static_cast<double>(i1)), static_cast<double>(lastPart) / static_cast<double>(h));

    // Between the ends, only the part of the major axis that lies within the bounds.
    const std::int64_t lowest = steep ? bounds.y0 : bounds.x0;
    const std::int64_t highest = steep ? bounds.y1 : bounds.x1;
    const std::int64_t start = std::max(i0 + 1, lowest);
    const std::int64_t stop = std::min(i1, highest);
    if (start >= stop) return;
    std::int64_t n = numerator(static_cast<double>(i0 + 1)) + (start - (i0 + 1)) * v;
    for (std::int64_t i = start; i < stop; ++i, n += v) plotPair(i, n, 1.0);
}

}  // namespace HV::UIA
