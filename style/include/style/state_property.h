// State-dependent property values. When a widget's style is applied, a collector gathers one
// entry per rule that fits the widget whatever its states (most specific first), with the rule's
// state conditions and its value converted to the property's type. At paint time a lookup takes
// the first entry whose conditions hold for the widget's current states.
#pragma once

#include <gwd/style_records.h>
#include <style/style_rule.h>

#include <cstdint>
#include <string>
#include <vector>

namespace HV::UIA {
class Font;
class Picture;
}  // namespace HV::UIA

namespace HV::GWD {

class Widget;

template <class T>
class StateProperty {
public:
    struct Entry {
        StateConditions conditions;
        T value;
    };

    T lookup(const Widget& widget, T defaultValue) const {
        for (const Entry& entry : entries)
            if (stateConditionMatches(entry.conditions, widget)) return entry.value;
        return defaultValue;
    }

    std::vector<Entry> entries;
};

using Displacement = StyleParseRecords::tDisplacement;

// Text placement flags of the drawing layer.
namespace Alignment {
constexpr std::int32_t kLeft = 4096;
constexpr std::int32_t kRight = 1;
constexpr std::int32_t kTop = 256;
constexpr std::int32_t kBottom = 16;
constexpr std::int32_t kCentre = 0;
}  // namespace Alignment

// Each collector replaces the list's content. For the typed lists a rule counts when its value is
// the word "no" (giving `noValue`) or has the expected kind. A fractional number given where an
// integer is expected is rounded to the nearest integer.
void collectIntegers(const Widget& widget, const char* name, StateProperty<std::int32_t>& list,
                     Property::eUnit kind = Property::kNone, std::int32_t noValue = 0);
void collectColours(const Widget& widget, const char* name, StateProperty<std::uint32_t>& list,
                    Property::eUnit kind = Property::kColour, std::uint32_t noValue = 0);
void collectFonts(const Widget& widget, const char* name, StateProperty<const UIA::Font*>& list,
                  Property::eUnit kind = Property::kFont, const UIA::Font* noValue = nullptr);
void collectPictures(const Widget& widget, const char* name, StateProperty<const UIA::Picture*>& list,
                     Property::eUnit kind = Property::kPicture, const UIA::Picture* noValue = nullptr);
void collectDisplacements(const Widget& widget, const char* name, StateProperty<Displacement>& list,
                          Property::eUnit kind = Property::kDisplacement, Displacement noValue = {});
// Only words count; they are converted by the horizontal or the vertical table.
void collectAlignments(const Widget& widget, const char* name, StateProperty<std::int32_t>& list,
                       bool horizontal);
void collectBools(const Widget& widget, const char* name, StateProperty<bool>& list);

// "left" 4096, "right" 1, "center" 0, any other word 4096.
std::int32_t horizontalAlignmentOf(const std::string& word);
// "top" 256, "bottom" 16, "center" 0; any other word is taken as centred (0).
std::int32_t verticalAlignmentOf(const std::string& word);

// Horizontal lookup (default left) OR vertical lookup (default centred).
std::int32_t lookupAlignment(const StateProperty<std::int32_t>& horizontal,
                             const StateProperty<std::int32_t>& vertical, const Widget& widget);

// The colour of the list, or, when the palette list gives a palette number, the colour the root
// widget's "palette<n>-color0" rule gives (the list's colour as fallback).
std::uint32_t lookupColour(const StateProperty<std::uint32_t>& colours,
                           const StateProperty<std::int32_t>& palettes, const Widget& widget);

// The colour a rule of the root widget gives to the named property now: its colour, 0 for the
// word "no", else the fallback.
std::uint32_t paletteColour(const Widget& root, const std::string& name, std::uint32_t fallback);

// A boolean, a unitless integer (not 0 is true) or the words "yes", "true", "no", "false"
// (exact case); null for anything else.
const bool* propertyAsBool(const StyleParseRecords::tPropertyValue& value);

}  // namespace HV::GWD
