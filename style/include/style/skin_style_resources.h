// The widget library's resource manager seen as the style engine's resources: fonts, pictures
// and style-sheet streams from the skin folder or the linked resources, through the manager of
// the running library (none before it starts or after it ends).
#pragma once

#include <style/style_resources.h>

namespace HV::GWD {

class SkinStyleResources : public StyleResources {
public:
    UIA::FontDescription defaultFontDescription() override;
    const UIA::Font* getFont(const UIA::FontDescription& description) override;
    const UIA::Picture* getPicture(const std::string& name,
                                   const UIA::PictureProperties& properties) override;
    std::shared_ptr<GP::Stream> getResourceStream(const std::string& name, int kind) override;
};

// The one instance the program's style engine uses.
SkinStyleResources& skinStyleResources();

}  // namespace HV::GWD
