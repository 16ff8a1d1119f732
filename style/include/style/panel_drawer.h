// A widget's panel properties (state-dependent lists read at each style application) and the
// painter that draws a panel from them: the filled and framed background, a frame of a picture,
// a dyed mask over it, and for text widgets a text in the style's font, colour and alignment.
#pragma once

#include <gwd/panel_style.h>
#include <style/state_property.h>

#include <uia/text_elider.h>

#include <gp/rect.h>

#include <functional>
#include <string>

namespace HV::GWD {

class StyleResources;
struct PaintContext;

class StylePanelStyle : public PanelStyle {
public:
    // The default font is the resources' font for their default font description.
    explicit StylePanelStyle(StyleResources* resources);

    void refresh(const Widget& widget) override { read(widget); }
    void read(const Widget& widget);

    const Widget* widget = nullptr;
    StateProperty<std::uint32_t> backgroundColour, foregroundColour, dyeColour, backgroundBorderColour;
    StateProperty<std::int32_t> backgroundPalette, foregroundPalette, dyePalette, backgroundBorderPalette;
    StateProperty<const UIA::Font*> font;
    const UIA::Font* defaultFont = nullptr;
    StateProperty<std::int32_t> horizontalAlignment, verticalAlignment;
    StateProperty<const UIA::Picture*> picture;
    StateProperty<std::int32_t> animationIndex;
    StateProperty<const UIA::Picture*> dyeMaskPicture;
    StateProperty<std::int32_t> dyeMaskAnimationIndex;
    StateProperty<Displacement> pictureDisplacement, textDisplacement;
    StateProperty<bool> pictureIncludesMargin;
};

class PanelDrawer {
public:
    using FrameIndexHook = std::function<void(std::int32_t&)>;

    void draw(const Widget& widget, PaintContext& context);
    void drawBackground(const Widget& widget, const GP::Rect& rect, PaintContext& context);
    void drawForeground(const Widget& widget, const GP::Rect& rect, PaintContext& context);
    void drawText(const Widget& widget, const std::u16string& text, PaintContext& context, int rotation);

    // Found in the style-sheet manager on first use, then kept; tests may set it directly.
    StylePanelStyle* panelStyle = nullptr;
    FrameIndexHook frameIndexHook;
    UIA::TextElider textElider;

private:
    StylePanelStyle* styleOf(const Widget& widget);
    GP::Rect pictureTarget(const Widget& widget, const GP::Rect& rect) const;
};

}  // namespace HV::GWD
