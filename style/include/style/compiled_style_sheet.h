// One loaded style sheet in compiled form: one rule per selector and property, each property's
// rules ordered from the most to the least specific (ties in sheet order), and per widget a cache
// of the rules whose structural selector fits it. Fonts, pictures and displacements are made
// typed while compiling, from the skin resources.
#pragma once

#include <gwd/style_sheet.h>
#include <style/style_parser2.h>
#include <style/style_resources.h>
#include <style/style_rule.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace HV::GWD {

class CompiledStyleSheet : public StyleSheet, private StyleStreamSource {
public:
    using RulePointers = std::vector<const StyleRule*>;

    // `owner` may be null: then nothing can be loaded by name and fonts and pictures are null.
    explicit CompiledStyleSheet(StyleResources* owner);
    // A copy shares the owner and the rules; its widget cache starts empty, since the cached
    // pointers point into the rules of the sheet copied from.
    CompiledStyleSheet(const CompiledStyleSheet& other);
    CompiledStyleSheet& operator=(const CompiledStyleSheet&) = delete;

    // StyleSheet. Both loads clear the widget cache whatever happens; a failed one keeps the rules.
    bool load(const std::string& name) override;
    bool loadText(std::string_view text) override { return loadFromString(std::string(text)); }
    const tPropertyValue* findRule(const Widget& widget, const std::string* property) override;
    void collectMatchingRules(const Widget& widget, const std::string* property,
                              std::vector<const StyleRule*>& out) override;
    void dropWidget(const Widget* widget) override { forgetWidget(widget); }

    bool loadFromString(const std::string& text);
    // Replaces the rules by those of the parser's style blocks.
    void compile(const StyleParser2& parser);
    const RulePointers& rulesFor(const Widget& widget, const std::string* property);
    void forgetWidget(const Widget* widget) { widgetCache_.erase(widget); }

    std::shared_ptr<GP::Stream> openStream(const std::string& name) override;

    // The compiled rules of a property, most specific first; empty when none.
    const std::vector<StyleRule>& rules(const std::string* property) const;
    const std::set<std::u16string>& imports() const { return imports_; }
    std::size_t cachedWidgetCount() const { return widgetCache_.size(); }
    StyleResources* owner() const { return owner_; }

private:
    // Ordered by the property name's text, as the interned pointers themselves carry no order.
    struct NameOrder {
        bool operator()(const std::string* a, const std::string* b) const { return *a < *b; }
    };
    using WidgetRules = std::map<const std::string*, RulePointers, NameOrder>;

    StyleResources* owner_;
    std::map<const std::string*, std::vector<StyleRule>, NameOrder> rules_;
    std::set<std::u16string> imports_;
    std::map<const Widget*, WidgetRules> widgetCache_;
};

// Installs the compiled sheets, panel styles and panel drawers into the widget library, with the
// resources every new sheet and panel style uses. Call before the widget library starts.
void installStyleEngine(StyleResources* resources);
// The same over the widget library's own resource manager (the skin folder or the linked
// resources), as the programs use it.
void installStyleEngine();

}  // namespace HV::GWD
