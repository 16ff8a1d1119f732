// The style sheets of the process: the first entry is the active sheet that every pane's lookups
// use. The manager also caches each widget's panel-style record.
#pragma once

#include <gwd/panel_style.h>
#include <gwd/style_sheet.h>

#include <list>
#include <map>
#include <memory>
#include <string>

namespace HV::GWD {

class ManagerContainer;

class StyleSheetManager {
public:
    // The rules every process starts with, before any sheet is loaded.
    static const char* const kBuiltInStyles;

    // The factory makes the sheets; without one an empty sheet stands in.
    static void setSheetFactory(StyleSheetFactory factory);
    // Likewise for the panel-style records; without one a record reads nothing.
    static void setPanelStyleFactory(PanelStyleFactory factory);

    explicit StyleSheetManager(ManagerContainer* owner);
    StyleSheetManager(const StyleSheetManager&) = delete;
    StyleSheetManager& operator=(const StyleSheetManager&) = delete;

    StyleSheet& activeSheet() { return *entries_.front().sheet; }
    const std::string& activeName() const { return entries_.front().name; }
    // Nothing when the name is the active sheet's; otherwise the active sheet loads it.
    void loadStyleSheet(const std::string& name);

    // Drops the widget from the per-widget cache of every sheet.
    void dropFromSheets(const Widget* widget);
    // The widget's panel-style record, made when absent.
    PanelStyle& panelStyle(const Widget* widget);
    void dropPanelStyle(const Widget* widget);
    bool hasPanelStyle(const Widget* widget) const { return panelStyles_.count(widget) != 0; }

private:
    struct Entry {
        std::string name;
        std::unique_ptr<StyleSheet> sheet;
    };
    ManagerContainer* owner_;
    std::list<Entry> entries_;
    std::map<const Widget*, std::unique_ptr<PanelStyle>> panelStyles_;
};

}  // namespace HV::GWD
