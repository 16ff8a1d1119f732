// The drawing surface painters see, in widget coordinates (relative to the current origin).
#pragma once

#include <gp/point.h>
#include <gp/rect.h>

#include <cstdint>

namespace HV::UIA {
class DeviceContext;
class Font;
class Picture;
}  // namespace HV::UIA

namespace HV::GWD {

// The extent that resize takes; a default-constructed size is 0 by 0.
struct CanvasSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Every member is pure virtual, so painters always draw through a subclass that implements the
// whole set. Colours are passed as 32-bit words in every call.
class Canvas {
public:
    // Virtual, so that destroying a canvas through a Canvas pointer also runs the subclass's
    // destructor.
    virtual ~Canvas() = default;
    virtual void resetClip() = 0;
    virtual void setClipRect(const GP::Rect& rect) = 0;
    virtual void resetOrigin() = 0;
    virtual void setOrigin(const GP::Point& point) = 0;
    // Reading the origin back lets a caller note it before setOrigin moves it, and put it back
    // afterwards.
    virtual GP::Point getOrigin() const = 0;
    virtual void resize(const CanvasSize& size) = 0;
    virtual void blit(UIA::DeviceContext& context, bool transparent) = 0;
    virtual void setPixel(const GP::Point& point, std::uint32_t colour) = 0;
    virtual std::uint32_t getPixel(const GP::Point& point) const = 0;
    virtual void drawLine(const GP::Point& from, const GP::Point& to, std::uint32_t colour) = 0;
    virtual void drawVerticalLine(const GP::Point& point, int length, std::uint32_t colour) = 0;
    virtual void drawHorizontalLine(const GP::Point& point, int length, std::uint32_t colour) = 0;
    // Unlike the other line calls, this takes float end points rather than GP::Point, so ends can
    // fall between pixels.
    virtual void drawLineAntialiased(float x0, float y0, float x1, float y1, std::uint32_t colour) = 0;
    virtual void drawRect(const GP::Rect& rect, std::uint32_t colour) = 0;
    virtual void fillRect(const GP::Rect& rect, std::uint32_t colour) = 0;
    // frame picks one frame of the source picture. sourceRect is passed by pointer, unlike the
    // destination.
    virtual void drawPicture(const GP::Point& point, const UIA::Picture& source, unsigned frame,
                             const GP::Rect* sourceRect) = 0;
    virtual void drawPictureScaled(const GP::Rect& destination, const UIA::Picture& source, unsigned frame,
                                   const GP::Rect* sourceRect) = 0;
    virtual void drawDyedPicture(const GP::Rect& destination, std::uint32_t colour,
                                 const UIA::Picture& source, unsigned frame, const GP::Rect* sourceRect) = 0;
    virtual void drawText(const char16_t* text, const GP::Rect& rect, const UIA::Font& font,
                          std::uint32_t colour, int alignment, bool rotated) = 0;
    virtual std::uint32_t* getPixels() = 0;
    virtual UIA::Picture* getPicture() = 0;
    // The const overload lets a const canvas hand out its picture read-only.
    virtual const UIA::Picture* getPicture() const = 0;
};

}  // namespace HV::GWD
