// What the widget library asks of a compiled style sheet. The sheet itself (rules, matching,
// per-widget caches) lives in the style-sheet engine; panes and widgets only see this interface.
#pragma once

#include <gwd/style_records.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace HV::GWD {

class Widget;
class StyleRule;

class StyleSheet {
public:
    using tPropertyValue = StyleParseRecords::tPropertyValue;

    virtual ~StyleSheet() = default;

    // Replaces the sheet's rules with those of the named sheet (skin folder or linked resource).
    virtual bool load(const std::string& name) = 0;
    // Replaces the sheet's rules with those of a style-sheet text.
    virtual bool loadText(std::string_view text) = 0;
    // The value of the best rule for the widget in its current states, or null.
    virtual const tPropertyValue* findRule(const Widget& widget, const std::string* property) = 0;
    // Appends the rules whose selector fits the widget, states ignored.
    virtual void collectMatchingRules(const Widget& widget, const std::string* property,
                                      std::vector<const StyleRule*>& out) = 0;
    // Forgets what the sheet cached for the widget (it left, moved or was restyled).
    virtual void dropWidget(const Widget* widget) = 0;
};

// Makes the sheets of the style-sheet manager; the style-sheet engine installs its own.
using StyleSheetFactory = std::unique_ptr<StyleSheet> (*)();

}  // namespace HV::GWD
