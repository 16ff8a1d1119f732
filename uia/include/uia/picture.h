// The one raster type of the user-mode libraries: 32-bit 0xAARRGGBB pixels, not premultiplied,
// rows top to bottom without gaps, behind a 40-byte room for the bitmap header that the screen
// copy hands to the window system. Every coordinate given to a drawing operation is relative to
// the origin; the clip rectangle is in the same coordinates.
#pragma once

#include <uia/picture_properties.h>

#include <gp/point.h>
#include <gp/rect.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace HV::GP {
class Stream;
}

namespace HV::UIA {

class Picture : public PictureProperties {
public:
    static constexpr std::uint32_t kHeaderSize = 40;
    // The largest pixel block a picture takes: far above any skin picture or window canvas, and
    // low enough that a forged image header cannot ask for the machine's memory.
    static constexpr std::size_t kMaxBlockSize = std::size_t{1} << 28;

    Picture() = default;
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    virtual ~Picture() = default;

    // Makes room for width x height pixels; keeps a larger block unless asked to shrink. Does not
    // change the size, origin or clip. False, with the old block kept, for a negative size or one
    // above kMaxBlockSize; false too when no block results.
    virtual bool allocate(int width, int height, bool shrink);
    // allocate, then the new size with origin (0, 0) and clipping off.
    bool resize(int width, int height, bool shrink);
    std::uint32_t blockSize() const { return blockSize_; }
    // The 40 bytes in front of the pixels, scratch room for the screen copy's bitmap header (so
    // writable on a const picture too); null without a block.
    std::uint8_t* headerArea() const { return block_.get(); }

    // Unclipped stores into every pixel / the relative rectangle (the caller keeps it inside).
    void fill(std::uint32_t colour);
    void fillRectOpaque(const GP::Rect& rect, std::uint32_t colour);
    void flipVertically();

    void resetClip();
    // The clip never reaches outside the picture nor left of or above the origin.
    void setClipRect(const GP::Rect& rect);
    // With clipping on the clip keeps covering the same pixels.
    void setOrigin(const GP::Point& point);
    // Orders the rectangle, cuts it to the clip and tells how far its left and top edges moved
    // inward (as non-positive numbers). A rectangle that came reversed goes back reversed.
    // False when nothing is left.
    bool clipToClipRect(GP::Rect& rect, int* cutX, int* cutY) const;

    // Composites one colour into relative pixel (x, y); no clipping.
    void blendPixel(int x, int y, std::uint32_t colour);
    std::uint32_t* pixelAt(int x, int y) {
        return pixels + (y + origin.y) * std::ptrdiff_t{width} + (x + origin.x);
    }
    const std::uint32_t* pixelAt(int x, int y) const {
        return pixels + (y + origin.y) * std::ptrdiff_t{width} + (x + origin.x);
    }

    int frameWidth() const { return PictureProperties::frameWidth(width); }
    int frameHeight() const { return PictureProperties::frameHeight(height); }

    // Drawing. Lines and runs clip as their comments say; copyRect never clips.
    // Bresenham, end point excluded.
    void drawLine(int x0, int y0, int x1, int y1, std::uint32_t colour);
    // Wu's anti-aliased line.
    void drawLineAntialiased(float x0, float y0, float x1, float y1, std::uint32_t colour);
    void drawHorizontalLine(int x, int y, int length, std::uint32_t colour);
    void drawVerticalLine(int x, int y, int length, std::uint32_t colour);
    void drawRect(int x, int y, int width, int height, std::uint32_t colour);
    void fillRect(int x, int y, int width, int height, std::uint32_t colour);
    // Rows copied as they are from a source without transparency, else composited.
    void copyRect(int x, int y, int width, int height, const Picture& source, int sourceX, int sourceY);

    // One mask per frame of the nine-slice sections that hold no visible pixel (bit 3 x band +
    // column); none when nothing can be skipped.
    void computeEmptySectionMasks();
    // The top-left pixel of a frame (limited to the last one).
    GP::Point frameOrigin(unsigned frame) const;

    // Decodes a PNG, JPEG or TGA picture, tried in that order from the stream's position.
    bool load(GP::Stream& stream, bool checkTransparency = true);

    // Read and written directly by the widget library.
    std::uint32_t* pixels = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool clipping = false;
    GP::Rect clipRect{};
    GP::Point origin{};
    std::vector<std::int32_t> sectionMasks;

private:
    // The picture's bounds in origin-relative coordinates.
    GP::Rect relativeBounds() const;
    // One run of `count` pixels from `first`: stored, skipped or composited by the colour's alpha.
    static void writeRun(std::uint32_t* first, std::size_t count, std::size_t step, std::uint32_t colour);

    std::unique_ptr<std::uint8_t[]> block_;
    std::uint32_t blockSize_ = 0;
};

}  // namespace HV::UIA
