// The records a style-sheet parse builds: property values, selectors, declarations and whole style
// blocks. They are plain data; the parser and its grammar share them through this base.
#pragma once

#include <gwd/attribute_selector.h>
#include <gwd/property_unit.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace HV::UIA {
class Font;
class Picture;
}  // namespace HV::UIA

namespace HV::GWD {

struct StyleParseRecords {
    struct tDisplacement {
        std::int32_t x = 0;
        std::int32_t y = 0;
        bool operator==(const tDisplacement&) const = default;
    };

    // Members 5 to 7 are filled only by the style compiler.
    using tValue = std::variant<float, std::uint32_t, std::int32_t, bool, std::string, const UIA::Font*,
                                const UIA::Picture*, tDisplacement>;

    struct tPropertyValue {
        tValue value = 0.0f;
        Property::eUnit unit = Property::kNone;
    };

    struct tConstant {
        std::string name;  // without the '$'
        tPropertyValue value;
    };

    struct tAttrSelector {
        std::string name;
        AttibuteSelector::eRule rule = AttibuteSelector::kEquals;
        std::string value;
    };

    struct tStateSelector {
        bool negated = false;
        std::string name;
    };

    // One simple selector while it is read.
    struct tSimpleSelector {
        std::string type;  // "*" for any; empty only while nothing was read
        std::string templateArgument;
        std::string styleClass;
        std::string id;
        std::vector<tStateSelector> stateTests;
        std::vector<tAttrSelector> attributeTests;
        bool relation = false;  // joined to the one on its left by "::" (its direct parent)
    };

    // Attribute name -> comparison -> wide value; one value per name and comparison.
    using tAttributeTests = std::map<std::string, std::map<AttibuteSelector::eRule, std::u16string>>;

    // One simple selector in stored form; empty interned names mean "any".
    struct tSelectorPart {
        const std::u16string* type = nullptr;  // with its template argument: "Vector<Button>"
        const std::string* styleClass = nullptr;
        const std::u16string* id = nullptr;
        tAttributeTests attributeTests;
    };

    struct tAncestor : tSelectorPart {
        bool immediate = false;  // must be the direct parent of the part to its right
    };

    // State condition values.
    static constexpr std::int32_t kStateOff = 0;
    static constexpr std::int32_t kStateOn = 1;
    static constexpr std::int32_t kStateEither = 2;

    struct tSelector {
        tSelectorPart subject;
        std::vector<tAncestor> ancestors;  // nearest first
        std::array<std::int32_t, 7> states = {kStateEither, kStateEither, kStateEither, kStateEither,
                                              kStateEither, kStateEither, kStateEither};
        const std::string* source = nullptr;
        std::int32_t line = 0;
    };

    struct tProperty {
        tValue value;
        const std::string* name = nullptr;
        Property::eUnit unit = Property::kNone;
    };

    struct tStyle {
        std::vector<tSelector> selectors;
        std::vector<tProperty> properties;
        std::int32_t startLine = 0;
    };
};

}  // namespace HV::GWD
