// The text of the menus we draw on X: one system font through FreeType, drawn over 32-bit pixels.
#pragma once

#include <cstdint>
#include <string_view>

namespace hv::win32::x11display {

class MenuFont {
public:
    MenuFont();  // the first Debian sans font that loads; without one, text is measured as 0 wide
    ~MenuFont();
    MenuFont(const MenuFont&) = delete;
    MenuFont& operator=(const MenuFont&) = delete;

    int lineHeight() const { return lineHeight_; }
    int ascent() const { return ascent_; }
    int measure(std::u16string_view text) const;
    // Blends the text in `colour` (0xRRGGBB) with its left end at x and its baseline at y; clipped.
    void draw(std::uint32_t* pixels, int width, int height, int x, int y, std::u16string_view text,
              std::uint32_t colour) const;

private:
    void* library_ = nullptr;  // FT_Library
    void* face_ = nullptr;     // FT_Face
    int lineHeight_ = 16;
    int ascent_ = 12;
};

}  // namespace hv::win32::x11display
