#include "glyph_drawing.h"

#include <uia/font_library.h>
#include <uia/picture.h>

#include <algorithm>

namespace HV::UIA {

void drawGlyph(Picture& target, const Glyph& glyph, int x, int y, std::uint32_t colour) {
    const GP::Rect& clip = target.clipRect;
    const std::int64_t left = std::int64_t{x} + glyph.left;
    const std::int64_t top = std::int64_t{y} - glyph.top;
    const std::uint32_t alpha = colour >> 24;
    for (int row = 0; row < glyph.rows; ++row) {
        const std::int64_t py = top + row;
        if (py < clip.y0 || py >= clip.y1) continue;
        const std::uint8_t* coverage = glyph.row(row);
        for (int column = 0; column < glyph.width; ++column) {
            const std::int64_t px = left + column;
            if (px < clip.x0 || px >= clip.x1) continue;
            const std::uint32_t g = coverage[column] * alpha / 255;
            if (g == 0) continue;
            std::uint32_t* pixel = target.pixelAt(static_cast<int>(px), static_cast<int>(py));
            std::uint32_t out = std::min((*pixel >> 24) + g, 255u) << 24;
            for (int shift = 0; shift <= 16; shift += 8) {
                const std::uint32_t c = (colour >> shift) & 0xFF;
                const std::uint32_t t = (*pixel >> shift) & 0xFF;
                out |= ((g * c + (256 - g) * t) >> 8) << shift;
            }
            *pixel = out;
        }
    }
}

}  // namespace HV::UIA
