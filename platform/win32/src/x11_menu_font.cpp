// FreeType behind the menus we draw: a 13-pixel sans face, glyphs rendered one at a time (menus
// are short and drawn seldom, so nothing is cached).
#include "x11_menu_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

namespace hv::win32::x11display {
namespace {

// Tried in order; the first that opens and accepts the pixel size is kept.
constexpr const char* kFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf",
};
// Passed as the height to FT_Set_Pixel_Sizes with width 0, which lets the width follow the height.
constexpr int kPixelSize = 13;

// face_ is kept as void* in the header so that FreeType's headers stay out of it.
FT_Face faceOf(void* face) {
    return static_cast<FT_Face>(face);
}

}  // namespace

MenuFont::MenuFont() {
    FT_Library library = nullptr;
    // If FreeType cannot start, library_ and face_ stay null: measure returns 0, draw does
    // nothing, and the metrics keep their defaults of 16 and 12.
    if (FT_Init_FreeType(&library) != 0) return;
    library_ = library;
    for (const char* file : kFontFiles) {
        FT_Face face = nullptr;
        if (FT_New_Face(library, file, 0, &face) != 0) continue;
        // A face that rejects the size is released before the next file is tried.
        if (FT_Set_Pixel_Sizes(face, 0, kPixelSize) != 0) {
            FT_Done_Face(face);
            continue;
        }
        face_ = face;
        // FreeType metrics are 26.6 fixed point, so >> 6 drops the fraction, e.g. 832 >> 6 = 13
        // pixels.
        ascent_ = static_cast<int>(face->size->metrics.ascender >> 6);
        lineHeight_ = static_cast<int>(face->size->metrics.height >> 6);
        break;
    }
}

MenuFont::~MenuFont() {
    if (face_) FT_Done_Face(faceOf(face_));
    if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

// Sums the advance of each character that loads; one that fails adds nothing, and each UTF-16 unit
// is looked up on its own.
int MenuFont::measure(std::u16string_view text) const {
    if (!face_) return 0;
    int width = 0;
    for (char16_t c : text) {
        if (FT_Load_Char(faceOf(face_), c, FT_LOAD_DEFAULT) == 0)
            width += faceOf(face_)->glyph->advance.x >> 6;
    }
    return width;
}

void MenuFont::draw(std::uint32_t* pixels, int width, int height, int x, int y, std::u16string_view text,
                    std::uint32_t colour) const {
    if (!face_) return;
    FT_Face face = faceOf(face_);
    for (char16_t c : text) {
        // A character that fails to load is skipped without moving the pen.
        if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) continue;
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        const int left = x + face->glyph->bitmap_left;
        // bitmap_top is the height of the glyph's top row above the baseline, so subtracting it
        // from y gives the first row.
        const int top = y - face->glyph->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            const int py = top + static_cast<int>(row);
            if (py < 0 || py >= height) continue;
            for (unsigned column = 0; column < bitmap.width; ++column) {
                const int px = left + static_cast<int>(column);
                if (px < 0 || px >= width) continue;
                // Coverage is 0 to 255 per pixel; pitch is the bitmap's row stride in bytes.
                const unsigned coverage = bitmap.buffer[row * bitmap.pitch + column];
                if (!coverage) continue;
                std::uint32_t& target = pixels[py * width + px];
                // The result is opaque. Example blend with coverage 128, text 32 and background
                // 242: (32*128 + 242*127 + 127) / 255 = 137.
                std::uint32_t blended = 0xFF000000;
                for (int shift = 0; shift <= 16; shift += 8) {
                    const unsigned under = target >> shift & 0xFF;
                    const unsigned over = colour >> shift & 0xFF;
                    blended |= ((over * coverage + under * (255 - coverage) + 127) / 255) << shift;
                }
                target = blended;
            }
        }
        // The pen advances by whole pixels, matching measure.
        x += static_cast<int>(face->glyph->advance.x >> 6);
    }
}

}  // namespace hv::win32::x11display
