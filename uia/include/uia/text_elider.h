// Shortens a text to fit a width in pixels, by one of twelve strategies (the mode): keep the
// start, the end, or both ends around a marker; keep a file path's first and last components
// (known folders shown by short aliases); or abbreviate letters inside words before cutting.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace HV::UIA {

class TextElider {
public:
    enum eMode : std::int32_t {
        eNone = 0,
        eKeepStart = 1,
        eKeepEnd = 2,
        ePath = 3,
        ePathWithAliases = 4,
        ePathWithoutTrailingSeparator = 5,
        ePathWithAliasesWithoutTrailingSeparator = 6,
        eAbbreviate = 7,
        eAbbreviateWords = 8,
        eReplaceThenAbbreviateWords = 9,
        eMiddleByWidth = 10,
        eMiddleByCharacters = 11,
    };
    // The width in pixels of a zero-terminated text, up to its end or first line feed.
    using WidthFunction = std::function<int(const char16_t*)>;
    // How many leading characters fit the width; 0 for a width below 1.
    using FitFunction = std::function<int(const char16_t*, int)>;

    // Writes the text as the mode shortens it to maxWidth into out.
    void elide(std::u16string& out, const char16_t* text, int length, const WidthFunction& width,
               const FitFunction& fit, int maxWidth) const;

    std::int32_t mode = eNone;
    std::u16string marker;
    std::map<std::u16string, std::u16string> replacements;  // mode 9

    // The known folders' aliases ("[Music]" for the user's music folder), entered once per
    // process by the first path elision that uses them; by full path without trailing separator.
    static const std::map<std::u16string, std::u16string>& folderAliases();
};

}  // namespace HV::UIA
