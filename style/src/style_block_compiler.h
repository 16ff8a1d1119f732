// Turns the font, picture and displacement properties of one style block into the typed
// properties "font", "picture", "dye-mask-picture", "picture-displacement" and
// "text-displacement". Every declaration is also kept under its own name.
#pragma once

#include <gwd/style_records.h>
#include <style/style_resources.h>

#include <uia/picture_properties.h>

#include <string>
#include <vector>

namespace HV::GWD {

class StyleBlockCompiler {
public:
    using tProperty = StyleParseRecords::tProperty;

    StyleBlockCompiler(StyleResources* resources, const StyleParseRecords::tStyle& block);

    // The block's declarations in order, then the typed properties it made.
    std::vector<tProperty> compile();

private:
    struct PictureSetting {
        bool given = false;
        std::string name;
        UIA::PictureProperties properties;
    };

    void apply(const tProperty& property);
    bool integerOf(const tProperty& property, bool pixelsToo, std::int32_t& out) const;
    void addPicture(const char* name, const PictureSetting& setting);
    void addFont();
    void reportBadValue(const tProperty& property, const char* why) const;

    StyleResources* resources_;
    const StyleParseRecords::tStyle& block_;
    UIA::FontDescription defaultFont_;
    UIA::FontDescription font_;
    bool fontFamilyGiven_ = false;
    PictureSetting picture_;
    PictureSetting dyeMask_;
    StyleParseRecords::tDisplacement pictureDisplacement_;
    StyleParseRecords::tDisplacement textDisplacement_;
    bool pictureDisplacementGiven_ = false;
    bool textDisplacementGiven_ = false;
    std::vector<tProperty> out_;
};

}  // namespace HV::GWD
