/*
 * Holds the style sheets and the per-widget panel styles. Both are made by factories that are
 * installed globally. Until a sheet factory is set, an empty sheet without rules is used. The
 * front entry is the active sheet: it starts with the built-in styles, and loadStyleSheet reloads
 * it by name. Panel styles are created lazily for each widget and stay until dropPanelStyle
 * removes them.
 */
#include <gwd/style_sheet_manager.h>

namespace HV::GWD {
namespace {

// Stands in for the sheet until the style-sheet engine installs its factory: no rules.
class EmptyStyleSheet : public StyleSheet {
public:
    // File loads fail and text loads succeed, so the built-in text is accepted but yields no
    // rules.
    bool load(const std::string&) override { return false; }
    bool loadText(std::string_view) override { return true; }
    const tPropertyValue* findRule(const Widget&, const std::string*) override { return nullptr; }
    void collectMatchingRules(const Widget&, const std::string*, std::vector<const StyleRule*>&) override {}
    void dropWidget(const Widget*) override {}
};

StyleSheetFactory gFactory = nullptr;
PanelStyleFactory gPanelStyleFactory = nullptr;

std::unique_ptr<StyleSheet> makeSheet() {
    if (gFactory) return gFactory();
    return std::make_unique<EmptyStyleSheet>();
}

}  // namespace

const char* const StyleSheetManager::kBuiltInStyles =
    "* {\n"
    "  background-color: rgb(192, 192, 192);\n"
    "  background-border-color: rgb(128, 128, 128);\n"
    "  foreground-color: rgb(0, 0, 0);\n"
    "}\n"
    "*:down {\n"
    "  background-color: rgb(176, 176, 176);\n"
    "}\n"
    "*:over {\n"
    "  background-color: rgb(208, 208, 208);\n"
    "}\n"
    "Bar {\n"
    "  background-color: rgb(32, 32, 32);\n"
    "  /* margin: 2; spacing: 2; */\n"
    "}\n";

void StyleSheetManager::setSheetFactory(StyleSheetFactory factory) {
    gFactory = factory;
}
void StyleSheetManager::setPanelStyleFactory(PanelStyleFactory factory) {
    gPanelStyleFactory = factory;
}

StyleSheetManager::StyleSheetManager(ManagerContainer* owner) : owner_(owner) {
    // The factory in place at construction decides the sheet type; a factory set later affects
    // only sheets made after that.
    entries_.push_back(Entry{std::string(), makeSheet()});
    entries_.front().sheet->loadText(kBuiltInStyles);
}

void StyleSheetManager::loadStyleSheet(const std::string& name) {
    Entry& active = entries_.front();
    // Loading a name equal to the current one does nothing. The name is recorded before load,
    // whatever load returns.
    if (active.name == name) return;
    active.name = name;
    active.sheet->load(name);
}

void StyleSheetManager::dropFromSheets(const Widget* widget) {
    for (Entry& entry : entries_) entry.sheet->dropWidget(widget);
}

PanelStyle& StyleSheetManager::panelStyle(const Widget* widget) {
    // operator[] inserts an empty record on first use, which is then filled by the factory or a
    // default PanelStyle.
    std::unique_ptr<PanelStyle>& record = panelStyles_[widget];
    if (!record) record = gPanelStyleFactory ? gPanelStyleFactory() : std::make_unique<PanelStyle>();
    return *record;
}

void StyleSheetManager::dropPanelStyle(const Widget* widget) {
    panelStyles_.erase(widget);
}

}  // namespace HV::GWD
