/*
 * Resolves a panel's style per widget state and paints it. StylePanelStyle::read fills one state
 * list per style property from the rules that match a widget, and PanelDrawer looks values up
 * against the widget it draws. draw paints the background (fill, border and picture) and then the
 * dyed foreground mask; drawText paints text separately. styleOf fetches the panel style from the
 * style sheet manager once and keeps it. pictureTarget reads that cached style, so styleOf must
 * have succeeded first.
 */
#include <style/panel_drawer.h>

#include <style/paint_context_drawing.h>
#include <style/style_resources.h>

#include <gwd/manager_container.h>
#include <gwd/style_sheet_manager.h>
#include <gwd/widget.h>

#include <uia/font.h>

namespace HV::GWD {

StylePanelStyle::StylePanelStyle(StyleResources* resources) {
    // Without resources no default font is looked up.
    if (resources) defaultFont = resources->getFont(resources->defaultFontDescription());
}

// Each collect call clears its list first, so reading again replaces every list rather than adding
// to it.
void StylePanelStyle::read(const Widget& owner) {
    widget = &owner;
    collectColours(owner, "background-color", backgroundColour);
    collectIntegers(owner, "background-color-palette", backgroundPalette);
    collectColours(owner, "foreground-color", foregroundColour);
    collectIntegers(owner, "foreground-color-palette", foregroundPalette);
    collectColours(owner, "dye-color", dyeColour);
    collectIntegers(owner, "dye-color-palette", dyePalette);
    collectColours(owner, "background-border-color", backgroundBorderColour);
    collectIntegers(owner, "background-border-color-palette", backgroundBorderPalette);
    collectFonts(owner, "font", font);
    // The flag picks the horizontal word table; vertical alignment uses the vertical one.
    collectAlignments(owner, "horizontal-alignment", horizontalAlignment, true);
    collectAlignments(owner, "vertical-alignment", verticalAlignment, false);
    collectPictures(owner, "picture", picture);
    collectIntegers(owner, "animation-index", animationIndex);
    collectPictures(owner, "dye-mask-picture", dyeMaskPicture);
    collectIntegers(owner, "dye-mask-animation-index", dyeMaskAnimationIndex);
    collectDisplacements(owner, "picture-displacement", pictureDisplacement);
    collectDisplacements(owner, "text-displacement", textDisplacement);
    collectBools(owner, "picture-includes-margin", pictureIncludesMargin);
}

StylePanelStyle* PanelDrawer::styleOf(const Widget& widget) {
    // Only the first style found is kept; later calls, for this widget or any other, return it
    // without asking the manager.
    if (!panelStyle) {
        if (StyleSheetManager* manager = ManagerContainer::getStyleSheetManager())
            panelStyle = dynamic_cast<StylePanelStyle*>(&manager->panelStyle(&widget));
    }
    return panelStyle;
}

GP::Rect PanelDrawer::pictureTarget(const Widget& widget, const GP::Rect& rect) const {
    // Example: rect {0, 0, 100, 40} with margins left 4, top 2, right 4, bottom 2 gives {4, 2, 96,
    // 38}.
    if (panelStyle->pictureIncludesMargin.lookup(widget, false)) return rect;
    const Margins& margin = widget.margin();
    return GP::Rect{rect.x0 + margin.left, rect.y0 + margin.top, rect.x1 - margin.right,
                    rect.y1 - margin.bottom};
}

namespace {

GP::Rect moved(GP::Rect rect, const Displacement& by) {
    rect.x0 += by.x;
    rect.x1 += by.x;
    rect.y0 += by.y;
    rect.y1 += by.y;
    return rect;
}

// Frame indexes below 0 are drawn as frame 0.
unsigned frameOf(std::int32_t index) {
    return index < 0 ? 0u : static_cast<unsigned>(index);
}

}  // namespace

void PanelDrawer::draw(const Widget& widget, PaintContext& context) {
    // Widget coordinates: the rectangle starts at 0, 0 and has the widget's size.
    const GP::Rect rect{0, 0, widget.size().width, widget.size().height};
    drawBackground(widget, rect, context);
    // Foreground comes after background, so the dyed mask lies over the picture.
    drawForeground(widget, rect, context);
}

void PanelDrawer::drawBackground(const Widget& widget, const GP::Rect& rect, PaintContext& context) {
    StylePanelStyle* style = styleOf(widget);
    if (!style) return;
    const std::uint32_t fill = lookupColour(style->backgroundColour, style->backgroundPalette, widget);
    const std::uint32_t frame =
        lookupColour(style->backgroundBorderColour, style->backgroundBorderPalette, widget);
    // When both colours are 0 (no rule, or a palette entry resolving to 0), the fill and frame are
    // skipped. A nonzero colour with a zero top byte still reaches fillAndFrame but draws nothing
    // there.
    if (fill != 0 || frame != 0) fillAndFrame(context, rect, fill, frame);
    const UIA::Picture* picture = style->picture.lookup(widget, nullptr);
    if (!picture) return;
    std::int32_t index = style->animationIndex.lookup(widget, 0);
    // The hook sees the looked-up index before frameOf turns negatives into 0.
    if (frameIndexHook) frameIndexHook(index);
    const GP::Rect target = moved(pictureTarget(widget, rect), style->pictureDisplacement.lookup(widget, {}));
    GWD::drawPicture(context, target, *picture, frameOf(index));
}

void PanelDrawer::drawForeground(const Widget& widget, const GP::Rect& rect, PaintContext& context) {
    StylePanelStyle* style = styleOf(widget);
    if (!style) return;
    const UIA::Picture* mask = style->dyeMaskPicture.lookup(widget, nullptr);
    if (!mask) return;
    std::int32_t index = style->dyeMaskAnimationIndex.lookup(widget, 0);
    if (frameIndexHook) frameIndexHook(index);
    const std::uint32_t dye = lookupColour(style->dyeColour, style->dyePalette, widget);
    // The mask uses the picture's displacement, not one of its own, so it moves with the
    // background picture.
    const GP::Rect target = moved(pictureTarget(widget, rect), style->pictureDisplacement.lookup(widget, {}));
    drawDyedPicture(context, target, dye, *mask, frameOf(index));
}

void PanelDrawer::drawText(const Widget& widget, const std::u16string& text, PaintContext& context,
                           int rotation) {
    StylePanelStyle* style = styleOf(widget);
    if (!style) return;
    const Margins& margin = widget.margin();
    GP::Rect rect{margin.left, margin.top, widget.size().width - margin.right,
                  widget.size().height - margin.bottom};
    const std::int32_t alignment =
        lookupAlignment(style->horizontalAlignment, style->verticalAlignment, widget);
    const std::uint32_t colour = lookupColour(style->foregroundColour, style->foregroundPalette, widget);
    // No foreground colour, or one resolved to 0, means no text is drawn.
    if (colour == 0) return;
    // Without a font of its own or a default font the text is not drawn.
    const UIA::Font* font = style->font.lookup(widget, style->defaultFont);
    if (!font) return;
    const Displacement shift = style->textDisplacement.lookup(widget, {});
    // Example: width 100 and margins 5 give x0 5 and x1 95; a shift of 10 leaves 80, so the
    // shifted text still ends at x 95.
    const int available = rect.x1 - shift.x - rect.x0;
    std::u16string fitted;
    UIA::elideText(textElider, fitted, text, *font, available);
    // The elided copy is what is drawn, in the text rectangle moved by the displacement.
    GWD::drawText(context, fitted, moved(rect, shift), *font, colour, alignment, rotation);
}

}  // namespace HV::GWD
