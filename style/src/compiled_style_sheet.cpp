/*
 * Loads a sheet by name through the owner's resources or from text, parses it with this sheet as
 * the import source, and compiles the style blocks into per-property rule lists. Lookups go
 * through rulesFor, which caches per widget and property the rules whose structural selector fits.
 * findRule then also tests the widget's current states, while collectMatchingRules tests without
 * them. The cache holds pointers into the compiled rules, so it is cleared after every load.
 */
#include <style/compiled_style_sheet.h>

#include "style_block_compiler.h"

#include <gwd/style_sheet_manager.h>

#include <algorithm>

namespace HV::GWD {

CompiledStyleSheet::CompiledStyleSheet(StyleResources* owner) : owner_(owner) {}

CompiledStyleSheet::CompiledStyleSheet(const CompiledStyleSheet& other)
    : StyleSheet(), StyleStreamSource(), owner_(other.owner_), rules_(other.rules_) {}

std::shared_ptr<GP::Stream> CompiledStyleSheet::openStream(const std::string& name) {
    return owner_ ? owner_->getResourceStream(name, StyleResources::kStyleSheetResource) : nullptr;
}

bool CompiledStyleSheet::load(const std::string& name) {
    bool loaded = false;
    // With a null owner openStream gives null, so the load fails here but the cache is still
    // cleared below.
    if (std::shared_ptr<GP::Stream> stream = openStream(name)) {
        StyleParser2 parser(this);
        if (parser.processStream(*stream, name)) {
            compile(parser);
            imports_ = parser.imported();
            loaded = true;
        }
    }
    // Cleared even on failure; after a successful compile the cached pointers would point into
    // replaced rule vectors.
    widgetCache_.clear();
    return loaded;
}

bool CompiledStyleSheet::loadFromString(const std::string& text) {
    StyleParser2 parser(this);
    const bool loaded = parser.processString(text);
    if (loaded) compile(parser);
    widgetCache_.clear();
    return loaded;
}

void CompiledStyleSheet::compile(const StyleParser2& parser) {
    // Per property, the rules with their specificity in sheet order; a stable sort by falling
    // specificity then keeps equally specific rules in sheet order.
    struct Staged {
        std::uint32_t specificity;
        StyleRule rule;
    };
    std::map<const std::string*, std::vector<Staged>, NameOrder> staging;
    for (const StyleParseRecords::tStyle& block : parser.styles()) {
        StyleBlockCompiler blockCompiler(owner_, block);
        for (const StyleParseRecords::tProperty& property : blockCompiler.compile()) {
            if (!property.name) continue;
            std::vector<Staged>& staged = staging[property.name];
            // Each selector of a block gets its own rule for the property: for "a, b.c" the rules
            // weigh 1 and 0x10001, so after sorting b.c comes first.
            for (const StyleParseRecords::tSelector& selector : block.selectors) {
                StyleRule rule(selector, property);
                const std::uint32_t specificity = rule.specificity();
                staged.push_back(Staged{specificity, std::move(rule)});
            }
        }
    }
    // Cleared only once staging is complete; a property the new sheet lacks disappears.
    rules_.clear();
    for (auto& [name, staged] : staging) {
        std::stable_sort(staged.begin(), staged.end(),
                         [](const Staged& a, const Staged& b) { return a.specificity > b.specificity; });
        std::vector<StyleRule>& target = rules_[name];
        target.reserve(staged.size());
        for (Staged& entry : staged) target.push_back(std::move(entry.rule));
    }
}

const std::vector<StyleRule>& CompiledStyleSheet::rules(const std::string* property) const {
    // A static empty vector lets an unknown property still be returned by reference.
    static const std::vector<StyleRule> none;
    const auto found = rules_.find(property);
    return found == rules_.end() ? none : found->second;
}

const CompiledStyleSheet::RulePointers& CompiledStyleSheet::rulesFor(const Widget& widget,
                                                                     const std::string* property) {
    static const RulePointers none;
    if (!property) return none;
    WidgetRules& perWidget = widgetCache_[&widget];
    const auto cached = perWidget.find(property);
    if (cached != perWidget.end()) return cached->second;
    // An empty list is cached too, so a widget with no fitting rule is not searched again until
    // forgotten or reloaded.
    RulePointers& entry = perWidget[property];
    for (const StyleRule& rule : rules(property))
        if (rule.selectorMatches(widget)) entry.push_back(&rule);
    return entry;
}

const CompiledStyleSheet::tPropertyValue* CompiledStyleSheet::findRule(const Widget& widget,
                                                                       const std::string* property) {
    if (!property) return nullptr;
    // Rules are most specific first, so the first whose states hold wins.
    for (const StyleRule* rule : rulesFor(widget, property))
        if (rule->matches(widget, true)) return &rule->value;
    return nullptr;
}

void CompiledStyleSheet::collectMatchingRules(const Widget& widget, const std::string* property,
                                              std::vector<const StyleRule*>& out) {
    if (!property) return;
    for (const StyleRule* rule : rulesFor(widget, property))
        if (rule->matches(widget, false)) out.push_back(rule);
}

}  // namespace HV::GWD
