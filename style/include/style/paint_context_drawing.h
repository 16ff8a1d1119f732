// The region-clipped drawing operations of a paint context. Each moves its rectangle (widget
// coordinates) to the canvas, limits it to the widget's clip rectangle and draws once per
// rectangle of the repaint region that it meets, clipped to that piece.
#pragma once

#include <gwd/paint_context.h>

#include <gp/rect.h>

#include <cstdint>
#include <string>

namespace HV::UIA {
class Font;
class Picture;
}  // namespace HV::UIA

namespace HV::GWD {

// Colours whose alpha byte is 0 are not drawn. The frame is the outline of the whole rectangle,
// clipped to each piece, so that it looks drawn once.
void fillAndFrame(PaintContext& context, const GP::Rect& rect, std::uint32_t fill, std::uint32_t frame);
// Scaled by its nine-slice sections when the picture is scalable either way, else copied at the
// rectangle's top-left corner.
void drawPicture(PaintContext& context, const GP::Rect& rect, const UIA::Picture& picture, unsigned frame);
void drawDyedPicture(PaintContext& context, const GP::Rect& rect, std::uint32_t colour,
                     const UIA::Picture& mask, unsigned frame);
void drawText(PaintContext& context, const std::u16string& text, const GP::Rect& rect, const UIA::Font& font,
              std::uint32_t colour, int alignment, int rotation);

}  // namespace HV::GWD
