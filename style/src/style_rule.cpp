// Selector matching: the chain of simple selectors against a widget and its ancestors, the
// attribute tests (the widget's own attributes first, then the named getters) and the states.
#include <style/style_rule.h>

#include <gwd/name_registry.h>
#include <gwd/widget.h>

namespace HV::GWD {
namespace {

// "Button.primary:hover" weighs 0x10000 + 0x100 + 1 = 0x10101; sixteen attribute names weigh as
// much as one state, and 256 states as much as one class.
constexpr std::uint32_t kIdWeight = 0x1000000;
constexpr std::uint32_t kClassWeight = 0x10000;
constexpr std::uint32_t kStateWeight = 0x100;
constexpr std::uint32_t kAttributeWeight = 0x10;
constexpr std::uint32_t kTypeWeight = 1;

bool isUnset(const std::u16string* name) {
    return !name || name->empty();
}
bool isUnset(const std::string* name) {
    return !name || name->empty();
}

// Attribute tests count once per attribute name, since the tests are keyed by name; an id, class
// or type counts only when set.
std::uint32_t partSpecificity(const StyleParseRecords::tSelectorPart& part) {
    std::uint32_t weight = 0;
    if (!isUnset(part.id)) weight += kIdWeight;
    if (!isUnset(part.styleClass)) weight += kClassWeight;
    weight += kAttributeWeight * static_cast<std::uint32_t>(part.attributeTests.size());
    if (!isUnset(part.type)) weight += kTypeWeight;
    return weight;
}

bool endsWith(const std::u16string& value, const std::u16string& tail) {
    return value.size() >= tail.size() && value.compare(value.size() - tail.size(), tail.size(), tail) == 0;
}

bool stringTestHolds(AttibuteSelector::eRule rule, const std::u16string& value, const std::u16string& test) {
    switch (rule) {
        case AttibuteSelector::kEquals:
            return value == test;
        case AttibuteSelector::kBeginsWith:
            // The prefix compare and the length check together require value to start with test.
            return value.compare(0, test.size(), test) == 0 && value.size() >= test.size();
        case AttibuteSelector::kEndsWith:
            return endsWith(value, test);
        case AttibuteSelector::kContains:
            return value.find(test) != std::u16string::npos;
        // "!=" holds when the texts differ: the plain reading of the operator.
        case AttibuteSelector::kNotEquals:
            return value != test;
    }
    return false;
}

// Only "true" and "yes" mean true and any other text means false; the operator is not consulted
// for a flag.
bool boolTestHolds(bool value, const std::u16string& test) {
    const bool saysTrue = test == u"true" || test == u"yes";
    return value == saysTrue;
}

// Every comparison must hold; a value that is neither text nor a flag fails, and an empty map
// holds.
bool testsHold(const AttributeValue& value, const std::map<AttibuteSelector::eRule, std::u16string>& tests) {
    for (const auto& [rule, test] : tests) {
        if (const std::u16string* text = std::get_if<std::u16string>(&value)) {
            if (!stringTestHolds(rule, *text, test)) return false;
        } else if (const bool* flag = std::get_if<bool>(&value)) {
            if (!boolTestHolds(*flag, test)) return false;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

// One rule holds one property together with a copy of its selector.
StyleRule::StyleRule(const tSelector& selector, const StyleParseRecords::tProperty& property)
    : tSelector(selector), value{property.value, property.unit}, name(property.name) {}

// Each state required on or off adds kStateWeight, and every ancestor adds its own weight to the
// subject's.
std::uint32_t StyleRule::specificity() const {
    std::uint32_t weight = partSpecificity(subject);
    for (std::int32_t condition : states)
        if (condition != kStateEither) weight += kStateWeight;
    for (const tAncestor& ancestor : ancestors) weight += partSpecificity(ancestor);
    return weight;
}

// An empty selector type matches every class. A bare template name matches any instance, so "List"
// matches "List<Item>", while "List<Item>" matches only that class.
bool StyleRule::typeMatches(const std::u16string& selectorType, const std::u16string& className) {
    if (selectorType.empty() || selectorType == className) return true;
    const std::size_t open = className.find(u'<');
    return open != std::u16string::npos && open == selectorType.size() &&
           className.compare(0, open, selectorType) == 0;
}

// withAttributes lets selectorMatches test the structure alone and leaves attribute tests to
// matches.
bool StyleRule::simpleSelectorMatches(const tSelectorPart& part, const Widget& widget, bool withAttributes) {
    if (!isUnset(part.id) && part.id != widget.getId()) return false;
    if (!isUnset(part.styleClass) && part.styleClass != widget.getStyle()) return false;
    if (!isUnset(part.type) && !typeMatches(*part.type, widget.getClass())) return false;
    return !withAttributes || part.attributeTests.empty() || attributesMatch(part.attributeTests, widget);
}

// A widget's own attribute text is tested first; only when it has none is the named getter asked,
// and a value found by neither fails the match.
bool StyleRule::attributesMatch(const tAttributeTests& tests, const Widget& widget) {
    for (const auto& [attribute, comparisons] : tests) {
        if (const std::u16string* own = widget.getAttribute(attribute)) {
            if (!testsHold(AttributeValue(*own), comparisons)) return false;
        } else if (!attributeValue(widget, attribute, comparisons)) {
            return false;
        }
    }
    return true;
}

bool attributeValue(const Widget& widget, const std::string& name,
                    const std::map<AttibuteSelector::eRule, std::u16string>& tests) {
    AttributeValue value;
    if (!Widget::callAttributeGetter(name, widget, value)) return false;
    if (std::holds_alternative<AttributeMissing>(value)) return false;
    return testsHold(value, tests);
}

// Ancestors are stored nearest first. For each one the walk climbs from position until a parent
// matches, and the next ancestor is looked for above that one. An immediate ancestor must be the
// very next parent or the walk returns kFailed; running out of parents gives kOutOfParents, which
// no higher start can change.
StyleRule::AncestorWalk StyleRule::ancestorsMatch(const Widget*& position, bool withAttributes) const {
    for (const tAncestor& ancestor : ancestors) {
        for (;;) {
            Widget::Ptr parent = position->getParent();
            if (!parent) return AncestorWalk::kOutOfParents;
            // The tree keeps its parents alive while the walk looks at them.
            position = parent.get();
            if (simpleSelectorMatches(ancestor, *position, withAttributes)) break;
            if (ancestor.immediate) return AncestorWalk::kFailed;
        }
    }
    return AncestorWalk::kMatched;
}

// A walk that failed on an immediate link is retried from one parent higher, where a higher match
// for the nearest ancestor may satisfy that link. For "X :: Y Z" on X > Y > P > Y > Z, the first
// walk takes the lower Y, whose parent P is not X; the retry from that Y finds the upper Y, whose
// parent is X. A nearest ancestor that is itself immediate has one fixed place, so no retry is
// made.
bool StyleRule::selectorMatchesWith(const Widget& widget, bool withAttributes) const {
    if (!simpleSelectorMatches(subject, widget, withAttributes)) return false;
    if (ancestors.empty()) return true;
    const Widget* start = &widget;
    for (;;) {
        const Widget* position = start;
        const AncestorWalk walk = ancestorsMatch(position, withAttributes);
        if (walk == AncestorWalk::kMatched) return true;
        if (walk == AncestorWalk::kOutOfParents || ancestors.front().immediate) return false;
        Widget::Ptr parent = start->getParent();
        if (!parent) return false;
        start = parent.get();
    }
}

bool StyleRule::selectorMatches(const Widget& widget) const {
    return selectorMatchesWith(widget, false);
}

bool StyleRule::matches(const Widget& widget, bool withStates) const {
    if (!selectorMatchesWith(widget, true)) return false;
    return !withStates || stateConditionMatches(states, widget);
}

// Each state required on or off must equal the widget's state at the same index; kStateEither
// places no condition.
bool stateConditionMatches(const StateConditions& conditions, const Widget& widget) {
    for (int index = 0; index < Widget::kStateCount; ++index) {
        const std::int32_t condition = conditions[static_cast<std::size_t>(index)];
        if (condition == StyleParseRecords::kStateEither) continue;
        if (widget.testState(index) != (condition == StyleParseRecords::kStateOn)) return false;
    }
    return true;
}

}  // namespace HV::GWD
