// A font face at one pixel size, as the widget library measures and draws text with it. Text is
// UTF-16; each code unit is one character, drawn glyph by glyph without kerning; a newline (10)
// ends a line.
#pragma once

#include <gp/rect.h>

#include <cstdint>
#include <string>

namespace HV::GP {
class Stream;
}

namespace HV::UIA {

class FontFace;
class FontLibrary;
class Picture;
class TextElider;

struct FontDescription {
    // Style flags; set by the widget library, not used when rendering.
    static constexpr std::uint32_t kBold = 1;
    static constexpr std::uint32_t kItalic = 2;
    static constexpr std::uint32_t kUnderline = 4;

    std::u16string name;          // the cache key of fonts read from streams
    std::int32_t resourceId = 0;  // 0: none
    std::int32_t pixelSize = 0;
    std::uint32_t style = 0;
    FontLibrary* library = nullptr;  // null: the default library
};

class Font {
public:
    // Flags of drawText: horizontal alignment (centred when neither) and vertical (centred when
    // neither).
    static constexpr int kAlignRight = 0x1;
    static constexpr int kAlignLeft = 0x1000;
    static constexpr int kAlignBottom = 0x10;
    static constexpr int kAlignTop = 0x100;
    static constexpr int kRoundToNearest = 1;

    Font() = default;
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // False when the font has a face already, or no face results.
    bool loadFromStream(GP::Stream& stream, const FontDescription& description);
    // The module's "TTFd" resource of the description's id; false for id 0 too.
    bool loadFromResource(const FontDescription& description);
    void release();
    bool isLoaded() const { return liveFace() != nullptr; }
    const FontFace* face() const { return liveFace(); }

    // The line height in pixels; 10 without a face.
    int getHeight() const;
    // Rounded advances of the first `count` characters (-1: all), up to NUL or a newline.
    int measureWidth(const char16_t* text, int count) const;
    // How many leading characters fit maxWidth (whole characters only).
    int countFitting(const char16_t* text, int maxWidth, bool wholeOnly) const;
    // Lines of text inside the box (relative to the target's origin), aligned by the flags, with
    // lineSpacing extra pixels between lines, clipped to the box.
    void drawText(Picture& target, const GP::Rect& box, const char16_t* text, int length,
                  std::uint32_t colour, int flags, int lineSpacing) const;

    int roundingMode = kRoundToNearest;

private:
    int advanceOf(char16_t character) const;
    // The face, or null once its library was shut down under this font (a font cache that
    // outlives the UI layer's exit keeps fonts without faces, never dangling ones).
    FontFace* liveFace() const;
    void drawGlyphs(Picture& target, const GP::Rect& box, const char16_t* line, int penX, int baseline,
                    std::uint32_t colour) const;

    FontLibrary* library_ = nullptr;
    FontFace* face_ = nullptr;
    std::uint64_t generation_ = 0;
};

// The text shortened by the elider to fit maxWidth when drawn with the font.
std::u16string& elideText(const TextElider& elider, std::u16string& out, const std::u16string& text,
                          const Font& font, int maxWidth);

}  // namespace HV::UIA
