// What a parse builds while the rules match: selector records, declarations and blocks.
#include "style_grammar.h"

#include <style/state_names.h>
#include <style/style_parser2.h>

#include <gp/text_conversion.h>
#include <gwd/name_registry.h>

#include <algorithm>
#include <string>

namespace HV::GWD {

namespace {

std::u16string widen(const std::string& text) {
    return GP::asciiToWide(text.data(), text.size());
}

// Groups the tests by attribute name and then by operator; a later test with the same name and
// operator replaces the earlier value, so "[a=x][a=y]" keeps only y.
StyleParseRecords::tAttributeTests attributeMap(const std::vector<StyleParseRecords::tAttrSelector>& tests) {
    StyleParseRecords::tAttributeTests map;
    for (const auto& test : tests) map[test.name][test.rule] = widen(test.value);
    return map;
}

}  // namespace

void StyleGrammar::newLine(const char* after) {
    const auto found = std::lower_bound(lineEnds_.begin(), lineEnds_.end(), after);
    if (found == lineEnds_.end() || *found != after) return;
    const std::size_t index = static_cast<std::size_t>(found - lineEnds_.begin());
    if (counted_[index]) return;
    counted_[index] = true;
    line_ = std::max<std::uint32_t>(line_, static_cast<std::uint32_t>(index + 2));
    // While no selector of the next style has been read, its start line follows the line ends in
    // the whitespace before it.
    if (pendingStyle.selectors.empty() && chain.empty())
        pendingStyle.startLine = static_cast<std::int32_t>(line_);
}

std::uint32_t StyleGrammar::lineAt(const char* position) const {
    return static_cast<std::uint32_t>(std::upper_bound(lineEnds_.begin(), lineEnds_.end(), position) -
                                      lineEnds_.begin()) +
           1;
}

void StyleGrammar::reportAt(std::uint32_t line, const std::u16string& text) {
    frontEnd->reportError(line, u"PARSER ERROR at line " + widen(std::to_string(line)) + u": " + text);
}

void StyleGrammar::addAttributeSelector(const tAttrSelector& test) {
    simpleSelector.attributeTests.push_back(test);
}

void StyleGrammar::addStateSelector(const tStateSelector& test) {
    simpleSelector.stateTests.push_back(test);
}

// Packs the components as 0xAARRGGBB from the low byte of each, so rgb(255, 128, 0) gives
// 0xFFFF8000 and a component of 300 counts as 44. A wrong count is reported and yields 0 while the
// parse goes on.
std::uint32_t StyleGrammar::makeColor(const std::vector<std::uint32_t>& components, bool withAlpha) {
    if (components.size() != (withAlpha ? 4u : 3u)) {
        reportAt(line_, u"invalid color declaration");
        return 0;
    }
    const std::uint32_t alpha = withAlpha ? (components[3] & 0xFFu) : 0xFFu;
    return alpha << 24 | (components[0] & 0xFFu) << 16 | (components[1] & 0xFFu) << 8 |
           (components[2] & 0xFFu);
}

StyleParseRecords::tPropertyValue StyleGrammar::getConstant(const std::string& name) {
    tPropertyValue result;
    frontEnd->getConstant(result, name, line_);
    return result;
}

// The record is copied onto the chain and reset for the next one. relation goes back to false
// because SelectorRelations sets it on the fresh record after this commit, so each record holds
// its relation to the selector on its left.
void StyleGrammar::commitSimpleSelector() {
    tSimpleSelector& s = simpleSelector;
    if (s.type.empty() && s.styleClass.empty() && s.id.empty() && s.stateTests.empty() &&
        s.attributeTests.empty())
        return;
    chain.push_back(s);
    s.type.clear();
    s.templateArgument.clear();
    s.styleClass.clear();
    s.id.clear();
    s.stateTests.clear();
    s.attributeTests.clear();
    s.relation = false;
}

// Walks the chain right to left: the last simple selector becomes the subject and the others
// become ancestors, nearest first, each immediate when the selector to its right was joined to it
// by "::". A type "*" stays empty, which matches any type; a template argument is added back, as
// in "List<Item>"; state names not in kStateNames are dropped.
void StyleGrammar::commitSelector() {
    if (chain.empty()) return;
    tSelector& selector = pendingStyle.selectors.emplace_back();
    selector.subject.type = emptyWideName();
    selector.subject.styleClass = emptyName();
    selector.subject.id = emptyWideName();
    selector.source = internName(sourceName);
    selector.line = pendingStyle.startLine;
    bool rightRelation = false;  // the relation of the simple selector handled just before
    for (auto s = chain.rbegin(); s != chain.rend(); ++s) {
        std::u16string type;
        if (s->type != "*") {
            type = widen(s->type);
            if (!s->templateArgument.empty()) type += u"<" + widen(s->templateArgument) + u">";
        }
        if (s == chain.rbegin()) {
            selector.subject.type = internWideName(type);
            selector.subject.styleClass = internName(s->styleClass);
            selector.subject.id = internWideName(widen(s->id));
            selector.subject.attributeTests = attributeMap(s->attributeTests);
            for (const tStateSelector& test : s->stateTests) {
                const auto state = std::find(kStateNames.begin(), kStateNames.end(), test.name);
                if (state != kStateNames.end())
                    selector.states[static_cast<std::size_t>(state - kStateNames.begin())] =
                        test.negated ? kStateOff : kStateOn;
            }
        } else {
            tAncestor& ancestor = selector.ancestors.emplace_back();
            ancestor.type = internWideName(type);
            ancestor.styleClass = internName(s->styleClass);
            ancestor.id = internWideName(widen(s->id));
            ancestor.attributeTests = attributeMap(s->attributeTests);
            ancestor.immediate = rightRelation;
        }
        rightRelation = s->relation;
    }
    chain.clear();
}

// Without a property name nothing is recorded; after a push the name and value are reset to 0 with
// kNone, so the next declaration starts empty.
void StyleGrammar::commitProperty() {
    if (propertyName.empty()) return;
    pendingStyle.properties.push_back({propertyValue.value, internName(propertyName), propertyValue.unit});
    propertyName.clear();
    propertyValue = {std::int32_t{0}, Property::kNone};
}

// The style reaches the front end only with at least one selector and one property; it is reset
// either way, so the next style starts empty.
void StyleGrammar::commitStyle() {
    if (!pendingStyle.selectors.empty() && !pendingStyle.properties.empty()) frontEnd->addStyle(pendingStyle);
    pendingStyle.selectors.clear();
    pendingStyle.properties.clear();
    pendingStyle.startLine = 0;
}

}  // namespace HV::GWD
