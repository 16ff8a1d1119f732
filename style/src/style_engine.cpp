// Hands the widget library's style-sheet manager the engine's sheets and panel styles.
#include <style/compiled_style_sheet.h>
#include <style/panel_drawer.h>

#include <gwd/style_sheet_manager.h>

namespace HV::GWD {
namespace {

StyleResources* gResources = nullptr;

std::unique_ptr<StyleSheet> makeSheet() { return std::make_unique<CompiledStyleSheet>(gResources); }
std::unique_ptr<PanelStyle> makePanelStyle() { return std::make_unique<StylePanelStyle>(gResources); }

}  // namespace

void installStyleEngine(StyleResources* resources) {
    gResources = resources;
    StyleSheetManager::setSheetFactory(makeSheet);
    StyleSheetManager::setPanelStyleFactory(makePanelStyle);
}

}  // namespace HV::GWD
