// The skin's two faces: both load through the resource manager as the sheet and the default font
// description ask for them, and FreeType finds a glyph in each for every character the panel
// draws.
#include "skin_test_support.h"

#include <gp/text_conversion.h>
#include <skin/about_text.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

namespace HV::Skin::test {
namespace {

// Printable ASCII, and what the panel's texts add to it: the micro sign of "µs", the curly
// quotes of the help texts, the about panel's own line.
std::u16string panelCharacters() {
    std::u16string characters;
    for (char16_t c = 0x20; c < 0x7F; ++c) characters += c;
    characters.append(u"\u00B5\u2018\u2019\u201C\u201D");
    characters.append(ControlPanelTexts::kAboutCopyright);
    return characters;
}

class FaceOf {
public:
    explicit FaceOf(std::string bytes) : bytes_(std::move(bytes)) {
        if (FT_Init_FreeType(&library_) == 0)
            FT_New_Memory_Face(library_, reinterpret_cast<const FT_Byte*>(bytes_.data()),
                               static_cast<FT_Long>(bytes_.size()), 0, &face_);
    }
    ~FaceOf() {
        if (face_) FT_Done_Face(face_);
        if (library_) FT_Done_FreeType(library_);
    }
    FaceOf(const FaceOf&) = delete;
    FaceOf& operator=(const FaceOf&) = delete;

    FT_Face face() const { return face_; }
    std::u16string missing(const std::u16string& characters) const {
        std::u16string out;
        for (char16_t c : characters)
            if (FT_Get_Char_Index(face_, c) == 0) out += c;
        return out;
    }

private:
    std::string bytes_;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

TEST(SkinFonts, SemiboldAsRaldoAndRegularAsResourceOneCoverThePanelsText) {
    const struct {
        const char* resource;
        const char* style;
    } faces[] = {{"raldo.ttf", "Semibold"}, {"#1", "Regular"}};
    for (const auto& f : faces) {
        SCOPED_TRACE(f.resource);
        FaceOf face(linkedBytes(f.resource, GWD::ResourceKind::kFont));
        ASSERT_NE(face.face(), nullptr);
        EXPECT_STREQ(face.face()->family_name, "Open Sans");
        EXPECT_STREQ(face.face()->style_name, f.style);
        EXPECT_EQ(GP::wideToUtf8(face.missing(panelCharacters())), "");
    }
}

TEST(SkinFonts, TheSheetsFontAndTheDefaultFontLoad) {
    UIA::FontDescription raldo;
    raldo.name = u"raldo.ttf";
    raldo.pixelSize = 12;
    for (const UIA::FontDescription& description : {raldo, GWD::ManagerContainer::getDefaultFont()}) {
        const UIA::Font* font = GWD::ManagerContainer::instance()->getFont(description);
        ASSERT_NE(font, nullptr) << GP::wideToUtf8(description.name);
        EXPECT_TRUE(font->isLoaded());
        EXPECT_GT(font->measureWidth(u"Sample Rate \u00B5s", -1), 40);
    }
}

}  // namespace
}  // namespace HV::Skin::test
