// What the style-sheet engine asks of the skin resources: the default font, fonts and pictures
// by description, and the streams of style sheets. The widget library's resource manager answers
// these; the sheets hold plain pointers to what it returns and never own them.
#pragma once

#include <gp/stream.h>
#include <uia/font.h>
#include <uia/picture_properties.h>

#include <memory>
#include <string>

namespace HV::UIA {
class Picture;
}

namespace HV::GWD {

class StyleResources {
public:
    enum ResourceKind : int { kPictureResource = 0, kStyleSheetResource = 1, kFontResource = 2 };

    virtual ~StyleResources() = default;
    // No name, resource id 1, size 12, style 0 in this system.
    virtual UIA::FontDescription defaultFontDescription() = 0;
    // Null when the font cannot be had.
    virtual const UIA::Font* getFont(const UIA::FontDescription& description) = 0;
    // Null when the picture cannot be had. Its size and properties are there at once; its pixels
    // may come when it is first drawn (the skin's, see GWD::SkinPicture).
    virtual const UIA::Picture* getPicture(const std::string& name,
                                           const UIA::PictureProperties& properties) = 0;
    // A stream at the start of the resource, or null.
    virtual std::shared_ptr<GP::Stream> getResourceStream(const std::string& name, int kind) = 0;
};

}  // namespace HV::GWD
