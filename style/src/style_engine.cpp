// Hands the widget library the engine's sheets, panel styles and panel drawers, and the
// formatter that names a rule's source and line in its layout reports.
#include <style/compiled_style_sheet.h>
#include <style/panel_drawer.h>
#include <style/skin_style_resources.h>

#include <gwd/panel_painting.h>
#include <gwd/style_rule_location.h>
#include <gwd/style_sheet_manager.h>

#include <gp/text_conversion.h>

namespace HV::GWD {
namespace {

StyleResources* gResources = nullptr;

std::unique_ptr<StyleSheet> makeSheet() {
    return std::make_unique<CompiledStyleSheet>(gResources);
}
std::unique_ptr<PanelStyle> makePanelStyle() {
    return std::make_unique<StylePanelStyle>(gResources);
}

class DrawerPaint : public PanelPaint {
public:
    explicit DrawerPaint(const FrameIndexHook& hook) { drawer_.frameIndexHook = hook; }
    void draw(const Widget& widget, PaintContext& context) override { drawer_.draw(widget, context); }
    void drawText(const Widget& widget, const std::u16string& text, PaintContext& context,
                  int rotation) override {
        drawer_.drawText(widget, text, context, rotation);
    }

private:
    PanelDrawer drawer_;
};

std::unique_ptr<PanelPaint> makePanelPaint(const FrameIndexHook& hook) {
    return std::make_unique<DrawerPaint>(hook);
}

// "source:line" of the rule's style block.
std::u16string ruleLocation(const StyleRule& rule) {
    const std::string source = rule.source ? *rule.source : std::string();
    return GP::utf8ToWide((source + ":" + std::to_string(rule.line)).c_str());
}

}  // namespace

void installStyleEngine(StyleResources* resources) {
    gResources = resources;
    StyleSheetManager::setSheetFactory(makeSheet);
    StyleSheetManager::setPanelStyleFactory(makePanelStyle);
    setPanelPaintMaker(makePanelPaint);
    setStyleRuleLocator(ruleLocation);
}

void installStyleEngine() {
    installStyleEngine(&skinStyleResources());
}

}  // namespace HV::GWD
