// One compiled rule: a parsed selector joined with one property value. Matching a rule against a
// widget answers three questions: does the structure fit (types, classes, ids, ancestry), does it
// fit with the attribute tests, and does it fit with those and the widget's current states.
#pragma once

#include <gwd/style_records.h>

#include <array>
#include <cstdint>
#include <string>

namespace HV::GWD {

class Widget;

using StateConditions = std::array<std::int32_t, 7>;

class StyleRule : public StyleParseRecords::tSelector {
public:
    using tPropertyValue = StyleParseRecords::tPropertyValue;
    using tSelectorPart = StyleParseRecords::tSelectorPart;
    using tAttributeTests = StyleParseRecords::tAttributeTests;
    using tAncestor = StyleParseRecords::tAncestor;
    static constexpr std::int32_t kStateEither = StyleParseRecords::kStateEither;

    StyleRule(const tSelector& selector, const StyleParseRecords::tProperty& property);

    // Weights summed over the chain: id 0x1000000, class 0x10000, each state condition 0x100,
    // each attribute name 0x10, type 1; plain unsigned addition.
    std::uint32_t specificity() const;

    bool selectorMatches(const Widget& widget) const;
    bool matches(const Widget& widget, bool withStates) const;
    bool selectorMatchesWith(const Widget& widget, bool withAttributes) const;

    static bool simpleSelectorMatches(const tSelectorPart& part, const Widget& widget, bool withAttributes);
    static bool typeMatches(const std::u16string& selectorType, const std::u16string& className);
    static bool attributesMatch(const tAttributeTests& tests, const Widget& widget);

    tPropertyValue value;
    const std::string* name = nullptr;

private:
    enum class AncestorWalk { kMatched, kFailed, kOutOfParents };
    AncestorWalk ancestorsMatch(const Widget*& position, bool withAttributes) const;
};

// The getter-table path of attribute tests: false when no getter has the name or the widget
// has no such attribute, else whether every test holds.
bool attributeValue(const Widget& widget, const std::string& name,
                    const std::map<AttibuteSelector::eRule, std::u16string>& tests);

// Each condition that is not "either" must agree with the widget's state of that index.
bool stateConditionMatches(const StateConditions& conditions, const Widget& widget);

}  // namespace HV::GWD
