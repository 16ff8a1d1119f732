/*
 * These helpers turn a parsed selector back into one line of text. selectorText prints the
 * ancestors, each joined to the next by "::" when the link is to a direct parent or by a space
 * otherwise, then the subject part, then every state condition that is not "either". partText
 * writes a single part as type, class, id and attribute tests, and selectorsOf gathers the
 * selectors of all parsed blocks in order.
 */
#include "skin_test_support.h"

#include <style/state_names.h>

#include <gp/text_conversion.h>

namespace HV::Skin::test {
namespace {

// The two named rules map directly to operators. Any other value goes through a chain that
// compares the raw value, and a value that matches nothing there prints "!=".
const char* operatorText(GWD::AttibuteSelector::eRule rule) {
    switch (rule) {
        case GWD::AttibuteSelector::kEquals:
            return "=";
        case GWD::AttibuteSelector::kContains:
            return "*=";
        default:
            return rule == 3 ? "^=" : rule == 4 ? "$=" : "!=";
    }
}

std::string partText(const GWD::StyleParseRecords::tSelectorPart& part) {
    // A missing or empty type prints as "*". Class and id are added only when they are present and
    // non-empty.
    std::string text = part.type && !part.type->empty() ? GP::wideToUtf8(*part.type) : "*";
    if (part.styleClass && !part.styleClass->empty()) text += "." + *part.styleClass;
    if (part.id && !part.id->empty()) text += "#" + GP::wideToUtf8(*part.id);
    for (const auto& [name, tests] : part.attributeTests)
        for (const auto& [rule, value] : tests)
            text += "[" + name + operatorText(rule) + GP::wideToUtf8(value) + "]";
    return text;
}

}  // namespace

std::string selectorText(const GWD::StyleParseRecords::tSelector& selector) {
    std::string text;
    // The ancestors are walked from the back of their vector, so the last one stored is printed
    // first.
    for (auto ancestor = selector.ancestors.rbegin(); ancestor != selector.ancestors.rend(); ++ancestor)
        text += partText(*ancestor) + (ancestor->immediate ? "::" : " ");
    text += partText(selector.subject);
    for (std::size_t state = 0; state < selector.states.size(); ++state) {
        // Conditions marked "either" are left out. An on state prints ":name" and an off state
        // ":!name", where the name comes from the table at the same index.
        if (selector.states[state] == GWD::StyleParseRecords::kStateEither) continue;
        text += selector.states[state] == GWD::StyleParseRecords::kStateOn ? ":" : ":!";
        text += GWD::kStateNames[state];
    }
    return text;
}

std::vector<GWD::StyleParseRecords::tSelector> selectorsOf(const GWD::StyleParser2& parser) {
    std::vector<GWD::StyleParseRecords::tSelector> selectors;
    for (const auto& style : parser.styles())
        selectors.insert(selectors.end(), style.selectors.begin(), style.selectors.end());
    return selectors;
}

}  // namespace HV::Skin::test
