/*
 * Compiles one parsed style block. compile copies every declaration to the output and feeds each
 * named one to apply, which builds up a font description, an image and a dye-mask picture setting,
 * and two displacements. It then appends a picture property for each picture setting that was
 * given and each displacement that was given. Last comes a resolved font, unless it equals the
 * default. Bad values are reported with the block's source and start line and replaced by the
 * nearest usable value.
 */
#include "style_block_compiler.h"

#include <gwd/error_handlers.h>
#include <gwd/name_registry.h>

#include <uia/font_library.h>
#include <uia/picture.h>

#include <cmath>
#include <limits>

namespace HV::GWD {
namespace {

std::u16string widen(const std::string& text) {
    // Each byte becomes one UTF-16 unit, unchanged.
    return std::u16string(text.begin(), text.end());
}

const std::string* textOf(const StyleParseRecords::tProperty& property) {
    return std::get_if<std::string>(&property.value);
}

bool isWord(const StyleParseRecords::tProperty& property, const char* word) {
    const std::string* text = textOf(property);
    return property.unit == Property::kString && text && *text == word;
}

}  // namespace

StyleBlockCompiler::StyleBlockCompiler(StyleResources* resources, const StyleParseRecords::tStyle& block)
    : resources_(resources), block_(block) {
    if (resources_) defaultFont_ = resources_->defaultFontDescription();
    // Fields the block never sets keep the default font's values; without resources both stay
    // default-constructed.
    font_ = defaultFont_;
}

void StyleBlockCompiler::reportBadValue(const tProperty& property, const char* why) const {
    const std::string* source = block_.selectors.empty() ? nullptr : block_.selectors.front().source;
    const std::string where = source ? *source : std::string();
    // Example: "Stylesheet error: a.css:12 - font-size: ..."; a block without selectors gives an
    // empty source.
    const std::string text = "Stylesheet error: " + where + ":" + std::to_string(block_.startLine) + " - " +
                             (property.name ? *property.name : std::string()) + ": " + why;
    reportError(widen(text));
}

// Whole numbers are taken as they are; a fractional number is rounded to the nearest integer
// (halves away from zero), and one beyond the integer range is refused.
bool StyleBlockCompiler::integerOf(const tProperty& property, bool pixelsToo, std::int32_t& out) const {
    // Unitless values always pass, but a pixel unit passes only when pixelsToo. So "12px" is a
    // valid size or margin, but not a resource id or frame count.
    if (property.unit != Property::kNone && !(pixelsToo && property.unit == Property::kPixels)) return false;
    if (const std::int32_t* whole = std::get_if<std::int32_t>(&property.value)) {
        out = *whole;
        return true;
    }
    if (const float* real = std::get_if<float>(&property.value)) {
        if (!std::isfinite(*real) || std::fabs(*real) >= 2147483520.0f) return false;
        out = static_cast<std::int32_t>(std::lround(*real));
        return true;
    }
    return false;
}

void StyleBlockCompiler::apply(const tProperty& property) {
    const std::string& name = *property.name;
    std::int32_t number = 0;
    // Shared by the fixed properties: it reads the margin, takes a negative one as 0 with a
    // report, and sets it on both the image and the dye mask.
    const auto margin = [&](auto setMargin) {
        if (!integerOf(property, true, number)) return false;
        if (number < 0) {
            reportBadValue(property, "a margin below 0 is taken as 0");
            number = 0;
        }
        setMargin(picture_.properties, number);
        setMargin(dyeMask_.properties, number);
        return true;
    };
    if (name == "font-size") {
        // A value that is not an integer is ignored without a report.
        if (!integerOf(property, true, number)) return;
        if (number <= 0) {
            reportBadValue(property, "a font size must be above 0; the default size is kept");
            return;
        }
        // Every glyph of a larger size would be rendered and cached at that size.
        if (number > UIA::FontFace::kMaxPixelSize) {
            // The size is clamped to the limit, and the report names that limit.
            number = UIA::FontFace::kMaxPixelSize;
            const std::string why =
                "a font size above " + std::to_string(number) + " is taken as " + std::to_string(number);
            reportBadValue(property, why.c_str());
        }
        font_.pixelSize = number;
    } else if (name == "font-style") {
        if (property.unit != Property::kString || !textOf(property)) return;
        const std::string& word = *textOf(property);
        // Style words OR bits into the style, so several font-style declarations add up; unknown
        // words change nothing.
        if (word == "bold")
            font_.style |= 1;
        else if (word == "italic")
            font_.style |= 2;
        else if (word == "underline")
            font_.style |= 4;
    } else if (name == "font-resid") {
        if (integerOf(property, false, number)) font_.resourceId = number;
    } else if (name == "font-name") {
        // font-name takes a url value and font-family a plain string. Both set the same name, so
        // the later declaration wins, but only font-family marks the family as given.
        if (property.unit == Property::kUrl && textOf(property)) font_.name = widen(*textOf(property));
    } else if (name == "font-family") {
        if (property.unit == Property::kString && textOf(property)) {
            font_.name = widen(*textOf(property));
            fontFamilyGiven_ = true;
        }
    } else if (name == "image" || name == "dye-mask") {
        PictureSetting& setting = name == "image" ? picture_ : dyeMask_;
        if (property.unit == Property::kUrl && textOf(property)) {
            setting.name = *textOf(property);
            setting.given = true;
        } else if (isWord(property, "no")) {
            setting.name.clear();
            setting.given = true;
        }
    } else if (name == "animations" || name == "dye-mask-animations") {
        if (!integerOf(property, false, number)) return;
        // A zero or negative frame count becomes 1, with a report.
        if (number < 1) {
            reportBadValue(property, "a picture has at least one frame; 1 is taken");
            number = 1;
        }
        (name == "animations" ? picture_ : dyeMask_).properties.setFrameCount(static_cast<unsigned>(number));
    } else if (name == "fixed") {
        margin([](UIA::PictureProperties& p, int m) {
            p.setTopMargin(m);
            p.setBottomMargin(m);
            p.setLeftMargin(m);
            p.setRightMargin(m);
            p.setVerticallyScalable(true);
            p.setHorizontallyScalable(true);
        });
    } else if (name == "fixed-top") {
        // The comma operator runs both setters in order.
        margin([](UIA::PictureProperties& p, int m) { p.setTopMargin(m), p.setVerticallyScalable(true); });
    } else if (name == "fixed-bottom") {
        margin([](UIA::PictureProperties& p, int m) { p.setBottomMargin(m), p.setVerticallyScalable(true); });
    } else if (name == "fixed-left") {
        margin([](UIA::PictureProperties& p, int m) { p.setLeftMargin(m), p.setHorizontallyScalable(true); });
    } else if (name == "fixed-right") {
        margin(
            [](UIA::PictureProperties& p, int m) { p.setRightMargin(m), p.setHorizontallyScalable(true); });
    } else if (name == "relative-left" || name == "relative-top") {
        // Each declaration sets one axis; the other axis keeps its earlier value.
        if (!integerOf(property, true, number)) return;
        (name == "relative-left" ? pictureDisplacement_.x : pictureDisplacement_.y) = number;
        pictureDisplacementGiven_ = true;
    } else if (name == "foreground-relative-left" || name == "foreground-relative-top") {
        if (!integerOf(property, true, number)) return;
        (name == "foreground-relative-left" ? textDisplacement_.x : textDisplacement_.y) = number;
        textDisplacementGiven_ = true;
    }
}

void StyleBlockCompiler::addPicture(const char* name, const PictureSetting& setting) {
    const UIA::Picture* picture = nullptr;
    // An empty name (set by "no") or missing resources gives a null picture.
    if (!setting.name.empty() && resources_) {
        picture = resources_->getPicture(setting.name, setting.properties);
        // Nine-slice margins wider or taller than a frame would make the scaled drawing read
        // outside the frame: they shrink to fit, and the picture is asked for with those.
        if (picture) {
            UIA::PictureProperties fitted = setting.properties;
            const int width = picture->frameWidth();
            const int height = picture->frameHeight();
            bool changed = false;
            // The sum is taken in 64 bits so two large margins cannot overflow. Example: with
            // frame width 20, left 15 and right 10, the sum 25 is over 20. Left becomes min(15,
            // 10) = 10 and right becomes min(10, 20 - 10) = 10.
            if (fitted.leftMargin() + std::int64_t{fitted.rightMargin()} > width) {
                fitted.setLeftMargin(std::min(fitted.leftMargin(), width / 2));
                fitted.setRightMargin(std::min(fitted.rightMargin(), width - fitted.leftMargin()));
                changed = true;
            }
            if (fitted.topMargin() + std::int64_t{fitted.bottomMargin()} > height) {
                fitted.setTopMargin(std::min(fitted.topMargin(), height / 2));
                fitted.setBottomMargin(std::min(fitted.bottomMargin(), height - fitted.topMargin()));
                changed = true;
            }
            if (changed) {
                // Only this property's name is used by the report.
                tProperty about{0.0f, internName(name), Property::kPicture};
                reportBadValue(about,
                               "the nine-slice margins are larger than the frame; they are reduced to fit");
                // The picture is asked for again with the fitted margins, replacing the first
                // result.
                picture = resources_->getPicture(setting.name, fitted);
            }
        }
    }
    // Pushed even when null, so a block that gave a picture always outputs one.
    out_.push_back(tProperty{picture, internName(name), Property::kPicture});
}

void StyleBlockCompiler::addFont() {
    UIA::FontDescription wanted = font_;
    if (!wanted.name.empty()) {
        // A named font has its resource id cleared, and when the name came from font-family, bit 8
        // is added to its style.
        if (fontFamilyGiven_) wanted.style |= 8;
        wanted.resourceId = 0;
    } else if (wanted.resourceId == defaultFont_.resourceId && wanted.pixelSize == defaultFont_.pixelSize &&
               wanted.style == defaultFont_.style) {
        // An unnamed font that matches the default in resource id, size and style adds no font
        // property.
        return;
    }
    const UIA::Font* font = resources_ ? resources_->getFont(wanted) : nullptr;
    out_.push_back(tProperty{font, internName("font"), Property::kFont});
}

std::vector<StyleBlockCompiler::tProperty> StyleBlockCompiler::compile() {
    for (const tProperty& property : block_.properties) {
        if (property.name) apply(property);
        // Every declaration is kept as it is, named or not, and ahead of every typed property.
        out_.push_back(property);
    }
    if (picture_.given) addPicture("picture", picture_);
    if (dyeMask_.given) addPicture("dye-mask-picture", dyeMask_);
    if (pictureDisplacementGiven_)
        out_.push_back(
            tProperty{pictureDisplacement_, internName("picture-displacement"), Property::kDisplacement});
    if (textDisplacementGiven_)
        out_.push_back(
            tProperty{textDisplacement_, internName("text-displacement"), Property::kDisplacement});
    addFont();
    // out_ is moved out, so the output is handed over without copying.
    return std::move(out_);
}

}  // namespace HV::GWD
