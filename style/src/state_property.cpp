/*
 * Builds per-state property lists from the style rules matching a widget, and resolves alignment,
 * palette colour and boolean values from them. Each collect function clears its list, then adds
 * one entry per rule in the order findStyleRules returns them. Each entry carries the rule's
 * states and its converted value, and rules that cannot be converted are left out. The word "no"
 * is accepted by every typed list and stored as that list's noValue.
 */
#include <style/state_property.h>

#include <gwd/name_registry.h>
#include <gwd/pane.h>
#include <gwd/widget.h>

#include <cmath>

namespace HV::GWD {
namespace {

using Value = StyleParseRecords::tPropertyValue;

bool isNo(const Value& value) {
    const std::string* text = std::get_if<std::string>(&value.value);
    // Both the string unit and the string alternative are required, and the word must be exactly
    // lowercase "no".
    return value.unit == Property::kString && text && *text == "no";
}

std::vector<const StyleRule*> matchingRules(const Widget& widget, const char* name) {
    std::vector<const StyleRule*> rules;
    widget.findStyleRules(internName(name), rules);
    return rules;
}

template <class T>
bool convert(const Value& value, T& out) {
    // The generic form accepts only the exact variant alternative, so an int32 is not read as a
    // float, nor the reverse.
    if (const T* got = std::get_if<T>(&value.value)) {
        out = *got;
        return true;
    }
    return false;
}

template <>
bool convert<std::int32_t>(const Value& value, std::int32_t& out) {
    if (const std::int32_t* whole = std::get_if<std::int32_t>(&value.value)) {
        out = *whole;
        return true;
    }
    // Floats are rounded with lround, halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    if (const float* real = std::get_if<float>(&value.value)) {
        // Non-finite values and magnitudes of 2147483520 or more are refused, so the rounded
        // result fits in int32.
        if (!std::isfinite(*real) || std::fabs(*real) >= 2147483520.0f) return false;
        out = static_cast<std::int32_t>(std::lround(*real));
        return true;
    }
    return false;
}

template <class T>
void collectTyped(const Widget& widget, const char* name, StateProperty<T>& list, Property::eUnit kind,
                  T noValue) {
    const std::vector<const StyleRule*> rules = matchingRules(widget, name);
    list.entries.clear();
    list.entries.reserve(rules.size());
    for (const StyleRule* rule : rules) {
        T converted{};
        // "no" is tested first, so it is accepted whatever unit kind the list expects.
        if (isNo(rule->value))
            list.entries.push_back({rule->states, noValue});
        else if (rule->value.unit == kind && convert(rule->value, converted))
            list.entries.push_back({rule->states, converted});
    }
}

}  // namespace

void collectIntegers(const Widget& widget, const char* name, StateProperty<std::int32_t>& list,
                     Property::eUnit kind, std::int32_t noValue) {
    collectTyped(widget, name, list, kind, noValue);
}
void collectColours(const Widget& widget, const char* name, StateProperty<std::uint32_t>& list,
                    Property::eUnit kind, std::uint32_t noValue) {
    collectTyped(widget, name, list, kind, noValue);
}
void collectFonts(const Widget& widget, const char* name, StateProperty<const UIA::Font*>& list,
                  Property::eUnit kind, const UIA::Font* noValue) {
    collectTyped(widget, name, list, kind, noValue);
}
void collectPictures(const Widget& widget, const char* name, StateProperty<const UIA::Picture*>& list,
                     Property::eUnit kind, const UIA::Picture* noValue) {
    collectTyped(widget, name, list, kind, noValue);
}
void collectDisplacements(const Widget& widget, const char* name, StateProperty<Displacement>& list,
                          Property::eUnit kind, Displacement noValue) {
    collectTyped(widget, name, list, kind, noValue);
}

void collectAlignments(const Widget& widget, const char* name, StateProperty<std::int32_t>& list,
                       bool horizontal) {
    const std::vector<const StyleRule*> rules = matchingRules(widget, name);
    list.entries.clear();
    list.entries.reserve(rules.size());
    for (const StyleRule* rule : rules) {
        const std::string* word = std::get_if<std::string>(&rule->value.value);
        // Only string-valued rules count; an unknown word still gives an entry, with the default
        // from the word table.
        if (rule->value.unit != Property::kString || !word) continue;
        list.entries.push_back(
            {rule->states, horizontal ? horizontalAlignmentOf(*word) : verticalAlignmentOf(*word)});
    }
}

void collectBools(const Widget& widget, const char* name, StateProperty<bool>& list) {
    const std::vector<const StyleRule*> rules = matchingRules(widget, name);
    list.entries.clear();
    list.entries.reserve(rules.size());
    // Rules whose value propertyAsBool cannot read are dropped.
    for (const StyleRule* rule : rules)
        if (const bool* flag = propertyAsBool(rule->value)) list.entries.push_back({rule->states, *flag});
}

std::int32_t horizontalAlignmentOf(const std::string& word) {
    if (word == "right") return Alignment::kRight;
    if (word == "center") return Alignment::kCentre;
    // Any other word, "no" included, gives left.
    return Alignment::kLeft;
}

std::int32_t verticalAlignmentOf(const std::string& word) {
    if (word == "top") return Alignment::kTop;
    if (word == "bottom") return Alignment::kBottom;
    // Any other word gives centre.
    return Alignment::kCentre;
}

std::int32_t lookupAlignment(const StateProperty<std::int32_t>& horizontal,
                             const StateProperty<std::int32_t>& vertical, const Widget& widget) {
    // The two lookups are ORed into one value; with no matching rules the result is kLeft |
    // kCentre.
    return horizontal.lookup(widget, Alignment::kLeft) | vertical.lookup(widget, Alignment::kCentre);
}

std::uint32_t lookupColour(const StateProperty<std::uint32_t>& colours,
                           const StateProperty<std::int32_t>& palettes, const Widget& widget) {
    std::uint32_t colour = colours.lookup(widget, 0);
    const std::int32_t palette = palettes.lookup(widget, 0);
    // Palette 0 means none, and without a pane there is no root widget to hold palette colours.
    if (palette == 0 || !widget.pane()) return colour;
    const Widget::Ptr root = widget.pane()->getRootWidget();
    if (!root) return colour;
    // Palette 3 looks up "palette3-color0" on the root widget; if that has no usable value, the
    // widget's own colour is kept.
    const std::string name = "palette" + std::to_string(palette) + "-color0";
    return paletteColour(*root, name, colour);
}

std::uint32_t paletteColour(const Widget& root, const std::string& name, std::uint32_t fallback) {
    const Value* value = root.lookupStyle(root, internName(name));
    if (!value) return fallback;
    if (const std::uint32_t* colour = std::get_if<std::uint32_t>(&value->value)) return *colour;
    // A palette entry set to "no" gives 0 rather than the fallback.
    if (isNo(*value)) return 0;
    return fallback;
}

const bool* propertyAsBool(const Value& value) {
    static constexpr bool kTrue = true;
    static constexpr bool kFalse = false;
    // Pointers to the two static constants are returned so the result outlives the call; null
    // means the value is not a boolean.
    if (const bool* flag = std::get_if<bool>(&value.value)) return *flag ? &kTrue : &kFalse;
    // Numbers count only when unitless, and any nonzero number is true. A string must be exactly
    // yes, true, no or false; any other word gives null.
    if (value.unit == Property::kNone) {
        if (const std::int32_t* number = std::get_if<std::int32_t>(&value.value))
            return *number ? &kTrue : &kFalse;
        if (const std::uint32_t* number = std::get_if<std::uint32_t>(&value.value))
            return *number ? &kTrue : &kFalse;
    }
    if (value.unit == Property::kString) {
        if (const std::string* word = std::get_if<std::string>(&value.value)) {
            if (*word == "yes" || *word == "true") return &kTrue;
            if (*word == "no" || *word == "false") return &kFalse;
        }
    }
    return nullptr;
}

}  // namespace HV::GWD
