// Draws one glyph's coverage in a colour into a picture, inside its clip rectangle.
#pragma once

#include <cstdint>

namespace HV::UIA {

class Picture;
struct Glyph;

// The bitmap's top-left lands at (x + left, y - top), relative to the picture's origin.
void drawGlyph(Picture& target, const Glyph& glyph, int x, int y, std::uint32_t colour);

}  // namespace HV::UIA
