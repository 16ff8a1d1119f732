/*
 * Draws into a picture buffer held in memory: either one it allocates and owns, or one borrowed
 * from the caller, which it never resizes or frees. Most calls pass straight to the picture's own
 * routines, with rectangles turned into a corner plus width and height. The canvas keeps its own
 * copy of the origin, which rotated text needs. Rotated text is drawn by copying the target area
 * into a scratch picture turned a quarter turn, drawing plain text there, and copying each pixel
 * back through the clip test.
 */
#include <gwd/background_drawing_canvas.h>

#include <uia/device_context.h>
#include <uia/font.h>
#include <uia/picture_combiner.h>

#include <algorithm>
#include <cstring>

namespace HV::GWD {

BackgroundDrawingCanvas::BackgroundDrawingCanvas() : picture_(new BGDrawBuffer), ownsPicture_(true) {}

BackgroundDrawingCanvas::BackgroundDrawingCanvas(BGDrawBuffer* borrowed)
    : picture_(borrowed), ownsPicture_(false) {}

BackgroundDrawingCanvas::~BackgroundDrawingCanvas() {
    if (ownsPicture_) delete picture_;
}

void BackgroundDrawingCanvas::resetClip() {
    picture_->resetClip();
}

void BackgroundDrawingCanvas::setClipRect(const GP::Rect& rect) {
    picture_->setClipRect(rect);
}

void BackgroundDrawingCanvas::resetOrigin() {
    origin_ = GP::Point{};
    picture_->setOrigin(GP::Point{});
}

void BackgroundDrawingCanvas::setOrigin(const GP::Point& point) {
    origin_ = point;
    picture_->setOrigin(point);
}

void BackgroundDrawingCanvas::resize(const CanvasSize& size) {
    // A borrowed picture keeps the size its owner gave it, and an unchanged size keeps the current
    // pixels. After a real resize the whole picture is filled with 0, but only when the buffer
    // actually got pixels.
    if (!ownsPicture_ || (size.width == picture_->width && size.height == picture_->height)) return;
    picture_->resize(size.width, size.height, true);
    if (picture_->pixels) picture_->fill(0);
}

void BackgroundDrawingCanvas::blit(UIA::DeviceContext& context, bool) {
    context.blit(*picture_);
}

void BackgroundDrawingCanvas::setPixel(const GP::Point& point, std::uint32_t colour) {
    // Points outside the clip are dropped, which lets drawRotatedText write back its whole scratch
    // area without reaching past the picture.
    if (insideClip(point)) picture_->blendPixel(point.x, point.y, colour);
}

bool BackgroundDrawingCanvas::insideClip(const GP::Point& point) const {
    // The picture keeps its clip relative to its origin, as the point is; without a clip the
    // whole picture is the clip.
    const UIA::Picture& p = *picture_;
    // With width 100 and origin.x 10, the picture spans x from -10 to 90 in origin-relative terms.
    GP::Rect clip{-p.origin.x, -p.origin.y, p.width - p.origin.x, p.height - p.origin.y};
    if (p.clipping) clip.intersect(p.clipRect);
    return !clip.isEmpty() && point.x >= clip.x0 && point.x < clip.x1 && point.y >= clip.y0 &&
           point.y < clip.y1;
}

// Unlike setPixel, this makes no clip test before reading.
std::uint32_t BackgroundDrawingCanvas::getPixel(const GP::Point& point) const {
    return *picture_->pixelAt(point.x, point.y);
}

void BackgroundDrawingCanvas::drawLine(const GP::Point& from, const GP::Point& to, std::uint32_t colour) {
    picture_->drawLine(from.x, from.y, to.x, to.y, colour);
}

void BackgroundDrawingCanvas::drawVerticalLine(const GP::Point& point, int length, std::uint32_t colour) {
    picture_->drawVerticalLine(point.x, point.y, length, colour);
}

void BackgroundDrawingCanvas::drawHorizontalLine(const GP::Point& point, int length, std::uint32_t colour) {
    picture_->drawHorizontalLine(point.x, point.y, length, colour);
}

void BackgroundDrawingCanvas::drawLineAntialiased(float x0, float y0, float x1, float y1,
                                                  std::uint32_t colour) {
    picture_->drawLineAntialiased(x0, y0, x1, y1, colour);
}

void BackgroundDrawingCanvas::drawRect(const GP::Rect& rect, std::uint32_t colour) {
    // Corners become position plus extent, so {2, 3, 12, 8} draws a rectangle 10 wide and 5 high
    // at (2, 3).
    picture_->drawRect(rect.x0, rect.y0, rect.x1 - rect.x0, rect.y1 - rect.y0, colour);
}

void BackgroundDrawingCanvas::fillRect(const GP::Rect& rect, std::uint32_t colour) {
    picture_->fillRect(rect.x0, rect.y0, rect.x1 - rect.x0, rect.y1 - rect.y0, colour);
}

void BackgroundDrawingCanvas::drawPicture(const GP::Point& point, const UIA::Picture& source, unsigned frame,
                                          const GP::Rect* sourceRect) {
    UIA::drawPicture(*picture_, point.x, point.y, source, frame, sourceRect);
}

void BackgroundDrawingCanvas::drawPictureScaled(const GP::Rect& destination, const UIA::Picture& source,
                                                unsigned frame, const GP::Rect* sourceRect) {
    UIA::drawPictureScaled(*picture_, destination, source, frame, sourceRect);
}

void BackgroundDrawingCanvas::drawDyedPicture(const GP::Rect& destination, std::uint32_t colour,
                                              const UIA::Picture& source, unsigned frame,
                                              const GP::Rect* sourceRect) {
    UIA::PictureCombiner<UIA::PictureCombinerFunctors::DyeUsingAlphaMask>(*picture_, colour)
        .draw(destination, source, frame, sourceRect);
}

void BackgroundDrawingCanvas::drawText(const char16_t* text, const GP::Rect& rect, const UIA::Font& font,
                                       std::uint32_t colour, int alignment, bool rotated) {
    if (rotated) {
        drawRotatedText(text, rect, font, colour, alignment);
        return;
    }
    // The length is counted up to the terminating zero, so text must be zero-terminated.
    font.drawText(*picture_, rect, text, int(std::char_traits<char16_t>::length(text)), colour, alignment, 0);
}

void BackgroundDrawingCanvas::drawRotatedText(const char16_t* text, GP::Rect rect, const UIA::Font& font,
                                              std::uint32_t colour, int alignment) {
    // The part of the picture visible from the current origin.
    rect.intersect(
        GP::Rect{-origin_.x, -origin_.y, picture_->width - origin_.x, picture_->height - origin_.y});
    if (rect.isEmpty()) return;
    // The scratch's left edge lands on the destination's bottom and its top on the destination's
    // left, so the text runs bottom to top. Alignment is remapped to match: bottom becomes left,
    // top becomes right, left becomes top and right becomes bottom.
    int flags = 0;
    if (alignment & UIA::Font::kAlignBottom)
        flags |= UIA::Font::kAlignLeft;
    else if (alignment & UIA::Font::kAlignTop)
        flags |= UIA::Font::kAlignRight;
    if (alignment & UIA::Font::kAlignLeft)
        flags |= UIA::Font::kAlignTop;
    else if (alignment & UIA::Font::kAlignRight)
        flags |= UIA::Font::kAlignBottom;
    const int width = rect.x1 - rect.x0;
    const int height = rect.y1 - rect.y0;
    // Scratch is height wide and width tall, so a 30-by-10 area becomes a scratch 10 wide and 30
    // tall. Scratch pixel (x j, y i) maps to destination (rect.x0 + i, rect.y1 - 1 - j). The
    // method silently does nothing when the scratch has no pixels.
    scratch_.resize(height, width, true);
    if (!scratch_.pixels) return;
    auto sourceAt = [&](int i, int j) {
        const int x = std::max(0, rect.x0 + i + origin_.x);
        const int y = std::max(0, rect.y1 - 1 - j + origin_.y);
        return picture_->pixels[std::ptrdiff_t{y} * picture_->width + x];
    };
    // The picture's current pixels are copied into the scratch first, so the font draws over the
    // real background.
    for (int i = 0; i < width; ++i)
        for (int j = 0; j < height; ++j) scratch_.pixels[std::ptrdiff_t{i} * height + j] = sourceAt(i, j);
    font.drawText(scratch_, GP::Rect{0, 0, height, width}, text,
                  int(std::char_traits<char16_t>::length(text)), colour, flags, 0);
    // Each scratch pixel goes back through setPixel, which blends it in and skips points outside
    // the clip.
    for (int i = 0; i < width; ++i) {
        for (int j = 0; j < height; ++j) {
            const GP::Point at{rect.x0 + i, rect.y1 - 1 - j};
            const std::uint32_t pixel = scratch_.pixels[std::ptrdiff_t{i} * height + j];
            setPixel(at, pixel);
        }
    }
}

}  // namespace HV::GWD
