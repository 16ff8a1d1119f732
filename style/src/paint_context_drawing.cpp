/*
 * Draws fills, frames, pictures, dyed masks and text for a widget rectangle, limited to what the
 * paint context says needs repainting. Each drawing function hands a lambda to forEachPiece.
 * forEachPiece moves the rectangle onto the canvas by its origin, cuts it to the context's clip
 * rectangle and splits it by the dirty region. Apart from the fill, each lambda clips the canvas
 * to the piece, draws against the whole rectangle so the pieces join up, and resets the clip
 * before the next piece.
 */
#include <style/paint_context_drawing.h>

#include <gwd/canvas.h>
#include <gwd/skin_picture.h>

#include <gp/region.h>
#include <uia/picture.h>

namespace HV::GWD {
namespace {

// Calls draw(piece) for every piece of the repaint region within the rectangle, in widget
// coordinates.
template <class Draw>
void forEachPiece(PaintContext& context, const GP::Rect& rect, Draw draw) {
    if (!context.canvas) return;
    const GP::Point origin = context.canvas->getOrigin();
    // With origin (50, 10), the widget rectangle {0, 0, 100, 20} becomes {50, 10, 150, 30} on the
    // canvas.
    GP::Rect onCanvas{rect.x0 + origin.x, rect.y0 + origin.y, rect.x1 + origin.x, rect.y1 + origin.y};
    // The clip rectangle is compared in canvas coordinates, so this must come after the shift.
    if (context.clipRect) onCanvas.intersect(*context.clipRect);
    if (onCanvas.isEmpty()) return;
    // With no dirty region the whole clipped rectangle is a single piece, shifted back to widget
    // coordinates.
    if (!context.dirtyRegion) {
        draw(GP::Rect{onCanvas.x0 - origin.x, onCanvas.y0 - origin.y, onCanvas.x1 - origin.x,
                      onCanvas.y1 - origin.y});
        return;
    }
    // The iterator is given the origin so that the pieces it yields are back in widget
    // coordinates.
    GP::Region::RectIterator pieces(*context.dirtyRegion, onCanvas, origin.x, origin.y);
    GP::Rect piece;
    while (pieces.next(piece))
        if (!piece.isEmpty()) draw(piece);
}

constexpr bool isVisible(std::uint32_t colour) {
    // Only the top byte is tested, so a colour such as 0x00FFFFFF draws nothing whatever its other
    // bits.
    return (colour >> 24) != 0;
}

// A skin picture decodes its pixels when a piece of it is first drawn; one without pixels draws
// nothing.
bool hasPixels(const UIA::Picture& picture) {
    if (picture.pixels) return true;
    const auto* skin = dynamic_cast<const SkinPicture*>(&picture);
    return skin && skin->decodePixels();
}

}  // namespace

void fillAndFrame(PaintContext& context, const GP::Rect& rect, std::uint32_t fill, std::uint32_t frame) {
    Canvas& canvas = *context.canvas;
    forEachPiece(context, rect, [&](const GP::Rect& piece) {
        if (isVisible(fill)) canvas.fillRect(piece, fill);
        if (isVisible(frame)) {
            canvas.setClipRect(piece);
            // The frame is drawn around the whole rectangle, not the piece, so each piece shows
            // only its own part of one outline.
            canvas.drawRect(rect, frame);
            canvas.resetClip();
        }
    });
}

void drawPicture(PaintContext& context, const GP::Rect& rect, const UIA::Picture& picture, unsigned frame) {
    Canvas& canvas = *context.canvas;
    const bool scalable = picture.isVerticallyScalable() || picture.isHorizontallyScalable();
    forEachPiece(context, rect, [&](const GP::Rect& piece) {
        // Checked per piece, so a skin picture is decoded only when some piece is actually drawn.
        if (!hasPixels(picture)) return;
        canvas.setClipRect(piece);
        if (scalable)
            canvas.drawPictureScaled(rect, picture, frame, nullptr);
        else
            canvas.drawPicture(GP::Point{rect.x0, rect.y0}, picture, frame, nullptr);
        canvas.resetClip();
    });
}

void drawDyedPicture(PaintContext& context, const GP::Rect& rect, std::uint32_t colour,
                     const UIA::Picture& mask, unsigned frame) {
    Canvas& canvas = *context.canvas;
    forEachPiece(context, rect, [&](const GP::Rect& piece) {
        if (!hasPixels(mask)) return;
        canvas.setClipRect(piece);
        canvas.drawDyedPicture(rect, colour, mask, frame, nullptr);
        canvas.resetClip();
    });
}

void drawText(PaintContext& context, const std::u16string& text, const GP::Rect& rect, const UIA::Font& font,
              std::uint32_t colour, int alignment, int rotation) {
    Canvas& canvas = *context.canvas;
    forEachPiece(context, rect, [&](const GP::Rect& piece) {
        canvas.setClipRect(piece);
        // A nonzero rotation is passed on only as a flag.
        canvas.drawText(text.c_str(), rect, font, colour, alignment, rotation != 0);
        canvas.resetClip();
    });
}

}  // namespace HV::GWD
