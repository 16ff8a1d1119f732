// The canvas of a widget window: draws into an off-screen picture, the window's back buffer, and
// copies it to the screen on the paint message.
#pragma once

#include <gwd/canvas.h>

#include <uia/picture.h>

namespace HV::GWD {

// Draws into picture_, which is either made by this canvas or lent to it; ownsPicture_ records
// which, and origin_ holds the offset given to setOrigin.
class BackgroundDrawingCanvas : public Canvas {
public:
    // A Picture that adds nothing; the type marks pictures used as back buffers.
    class BGDrawBuffer : public UIA::Picture {};

    BackgroundDrawingCanvas();
    // Draws into a picture it does not own and never resizes.
    explicit BackgroundDrawingCanvas(BGDrawBuffer* borrowed);
    ~BackgroundDrawingCanvas() override;
    // Copying is deleted because the canvas holds a raw picture pointer it may own.
    BackgroundDrawingCanvas(const BackgroundDrawingCanvas&) = delete;
    BackgroundDrawingCanvas& operator=(const BackgroundDrawingCanvas&) = delete;

    void resetClip() override;
    void setClipRect(const GP::Rect& rect) override;
    void resetOrigin() override;
    void setOrigin(const GP::Point& point) override;
    GP::Point getOrigin() const override { return origin_; }
    void resize(const CanvasSize& size) override;
    void blit(UIA::DeviceContext& context, bool transparent) override;
    void setPixel(const GP::Point& point, std::uint32_t colour) override;
    std::uint32_t getPixel(const GP::Point& point) const override;
    void drawLine(const GP::Point& from, const GP::Point& to, std::uint32_t colour) override;
    void drawVerticalLine(const GP::Point& point, int length, std::uint32_t colour) override;
    void drawHorizontalLine(const GP::Point& point, int length, std::uint32_t colour) override;
    void drawLineAntialiased(float x0, float y0, float x1, float y1, std::uint32_t colour) override;
    void drawRect(const GP::Rect& rect, std::uint32_t colour) override;
    void fillRect(const GP::Rect& rect, std::uint32_t colour) override;
    void drawPicture(const GP::Point& point, const UIA::Picture& source, unsigned frame,
                     const GP::Rect* sourceRect) override;
    void drawPictureScaled(const GP::Rect& destination, const UIA::Picture& source, unsigned frame,
                           const GP::Rect* sourceRect) override;
    void drawDyedPicture(const GP::Rect& destination, std::uint32_t colour, const UIA::Picture& source,
                         unsigned frame, const GP::Rect* sourceRect) override;
    void drawText(const char16_t* text, const GP::Rect& rect, const UIA::Font& font, std::uint32_t colour,
                  int alignment, bool rotated) override;
    // Gives the picture's pixel array itself, so writes through it go straight into the back
    // buffer.
    std::uint32_t* getPixels() override { return picture_->pixels; }
    UIA::Picture* getPicture() override { return picture_; }
    const UIA::Picture* getPicture() const override { return picture_; }

private:
    bool insideClip(const GP::Point& point) const;
    void drawRotatedText(const char16_t* text, GP::Rect rect, const UIA::Font& font, std::uint32_t colour,
                         int alignment);

    BGDrawBuffer* picture_;
    // The origin starts at zero.
    GP::Point origin_{};
    bool ownsPicture_;
    UIA::Picture scratch_;
};

}  // namespace HV::GWD
