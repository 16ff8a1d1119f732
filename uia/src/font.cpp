#include <uia/font.h>
#include <uia/font_library.h>
#include <uia/picture.h>
#include <uia/picture_clip_scope.h>
#include <uia/text_elider.h>

#include "glyph_drawing.h"

#include <cmath>

namespace HV::UIA {
namespace {

bool endsLine(char16_t c) {
    return c == 0 || c == u'\n';
}

}  // namespace

Font::~Font() {
    release();
}

bool Font::loadFromStream(GP::Stream& stream, const FontDescription& description) {
    if (liveFace() != nullptr) return false;
    library_ = description.library != nullptr ? description.library : &FontLibrary::defaultLibrary();
    library_->ensureInitialised();
    face_ = library_->faceFromStream(stream, description.name, description.pixelSize);
    generation_ = library_->generation();
    return face_ != nullptr;
}

bool Font::loadFromResource(const FontDescription& description) {
    if (liveFace() != nullptr || description.resourceId == 0) return false;
    library_ = description.library != nullptr ? description.library : &FontLibrary::defaultLibrary();
    library_->ensureInitialised();
    face_ = library_->faceFromResource(description.resourceId, description.pixelSize);
    generation_ = library_->generation();
    return face_ != nullptr;
}

void Font::release() {
    if (FontFace* face = liveFace()) library_->releaseFace(face);
    face_ = nullptr;
}

FontFace* Font::liveFace() const {
    return face_ != nullptr && library_->generation() == generation_ ? face_ : nullptr;
}

int Font::getHeight() const {
    const FontFace* face = liveFace();
    return face != nullptr ? face->lineHeight() : 10;
}

int Font::advanceOf(char16_t character) const {
    FontFace* face = liveFace();
    const Glyph* glyph = face != nullptr ? face->glyph(character) : nullptr;
    if (glyph == nullptr) return 0;
    const double pixels = glyph->advance / 64.0;
    // Round to nearest, halves to even (the processor's rounding); any other mode truncates.
    return roundingMode == kRoundToNearest ? static_cast<int>(std::nearbyint(pixels))
                                           : static_cast<int>(pixels);
}

int Font::measureWidth(const char16_t* text, int count) const {
    int width = 0;
    for (int i = 0; (count < 0 || i < count) && !endsLine(text[i]); ++i) width += advanceOf(text[i]);
    return width;
}

int Font::countFitting(const char16_t* text, int maxWidth, bool) const {
    if (maxWidth < 1) return 0;
    int width = 0;
    int n = 0;
    for (; !endsLine(text[n]); ++n) {
        width += advanceOf(text[n]);
        if (width > maxWidth) return n;
    }
    return n;
}

void Font::drawText(Picture& target, const GP::Rect& box, const char16_t* text, int length,
                    std::uint32_t colour, int flags, int lineSpacing) const {
    FontFace* face = liveFace();
    if (face == nullptr || text == nullptr || length <= 0 || text[0] == 0 || box.x1 <= box.x0 ||
        box.y1 <= box.y0)
        return;
    PictureClipScope scope(target, box);
    const int lineHeight = face->lineHeight();
    int lines = 1;
    for (int i = 0; i < length; ++i) lines += text[i] == u'\n' ? 1 : 0;
    const int total = lines * lineHeight + (lines - 1) * lineSpacing;
    const int boxWidth = box.x1 - box.x0;
    int baseline;
    if ((flags & kAlignBottom) != 0) {
        baseline = box.y1 - total + face->ascent();
    } else if ((flags & kAlignTop) != 0) {
        baseline = box.y0 + face->ascent();
    } else {
        baseline = box.y0 + face->ascent() + (box.y1 - box.y0 - total) / 2;
    }
    auto atLineEnd = [&](int i) { return i >= length || endsLine(text[i]); };

    int i = 0;
    while (i < length && text[i] != 0 && baseline <= box.y1) {
        const int lineStart = i;
        while (!atLineEnd(i)) ++i;
        if (baseline + lineHeight >= box.y0) {
            int pen = box.x0;
            if ((flags & kAlignLeft) == 0) {
                int width = 0;
                for (int k = lineStart; k < i && width < boxWidth; ++k) width += advanceOf(text[k]);
                if (width < boxWidth)
                    pen = (flags & kAlignRight) != 0 ? box.x1 - width : box.x0 + (boxWidth - width + 1) / 2;
            }
            for (int k = lineStart; k < i && pen < box.x1; ++k) {
                const Glyph* glyph = face->glyph(text[k]);
                if (glyph == nullptr) continue;
                drawGlyph(target, *glyph, pen, baseline, colour);
                pen += advanceOf(text[k]);
            }
        }
        while (i < length && text[i] == u'\n') {
            baseline += lineHeight + lineSpacing;
            ++i;
        }
    }
}

std::u16string& elideText(const TextElider& elider, std::u16string& out, const std::u16string& text,
                          const Font& font, int maxWidth) {
    elider.elide(
        out, text.c_str(), static_cast<int>(text.size()),
        [&font](const char16_t* t) { return font.measureWidth(t, -1); },
        [&font](const char16_t* t, int width) { return font.countFitting(t, width, true); }, maxWidth);
    return out;
}

}  // namespace HV::UIA
