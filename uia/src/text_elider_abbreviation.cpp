// Abbreviation: blanks, punctuation, doubled letters and vowels go before the text is cut, for the
// whole text or word by word, optionally after a replacement table.
#include <uia/text_elider.h>

#include "text_elision.h"

#include <gp/wide_string.h>

#include <algorithm>
#include <vector>

namespace HV::UIA {
namespace {

bool isAlphanumeric(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

void removeNonAlphanumeric(std::u16string& s) {
    std::erase_if(s, [](char16_t c) { return !isAlphanumeric(c); });
}

void collapseRuns(std::u16string& s) {
    s.erase(std::unique(s.begin(), s.end()), s.end());
}

// Every occurrence at position 1 or later; the first character always stays.
void removeAfterFirst(std::u16string& s, char16_t c) {
    if (s.size() > 1) GP::removeChar(s, c, 1);
}

constexpr char16_t kVowels[] = u"eaiou";

}  // namespace

namespace DETAIL {

std::u16string Elision::abbreviate(const std::u16string& text) const {
    if (maxWidth_ <= 0) return {};
    if (fits(text)) return text;
    std::u16string s = text;
    GP::removeChar(s, u' ', 0);
    if (fits(s)) return s;
    removeNonAlphanumeric(s);
    if (fits(s)) return s;
    collapseRuns(s);
    if (fits(s)) return s;
    if (!s.empty()) {
        for (const char16_t* pair : {u"ei", u"ie", u"ou", u"ue"}) {
            std::size_t p;
            while ((p = s.find(pair, 1)) != std::u16string::npos) s.erase(p, 2);
            if (fits(s)) return s;
        }
        for (const char16_t* vowel = kVowels; *vowel != 0; ++vowel) {
            removeAfterFirst(s, *vowel);
            if (fits(s)) return s;
        }
    }
    return s.substr(0, static_cast<std::size_t>(std::max(fit(s, maxWidth_), 0)));
}

std::u16string Elision::abbreviateWords(const std::u16string& text) {
    if (fits(text)) return text;
    std::vector<std::u16string> words;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(u' ', start), text.size());
        if (end > start) words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::u16string joined;
    auto joinFits = [&] {
        joined.clear();
        for (const auto& word : words) joined += word;
        return fits(joined);
    };
    for (auto& word : words) {
        GP::toUpper(word, 0, 1);
        removeNonAlphanumeric(word);
    }
    if (joinFits()) return joined;
    for (auto& word : words) collapseRuns(word);
    if (joinFits()) return joined;
    for (auto& word : words) {
        for (const char16_t* vowel = kVowels; *vowel != 0 && !word.empty(); ++vowel)
            removeAfterFirst(word, *vowel);
    }
    if (joinFits()) return joined;
    for (std::size_t n : {5, 4, 3, 2}) {
        for (auto& word : words) {
            if (word.size() > n && std::none_of(word.begin(), word.end(), isDigit)) word.resize(n);
        }
        if (joinFits()) return joined;
    }
    return joined.substr(0, static_cast<std::size_t>(std::max(fit(joined, maxWidth_), 0)));
}

std::u16string Elision::replaceThenAbbreviateWords(const std::u16string& text) {
    if (fits(text)) return text;
    std::u16string s = text;
    for (const auto& [key, replacement] : elider_.replacements) {
        if (key.empty()) continue;
        std::ptrdiff_t p = GP::findNoCase(s, key, 0);
        while (p >= 0 && static_cast<std::size_t>(p) < s.size()) {
            GP::replace(s, static_cast<std::size_t>(p), key.size(), replacement);
            if (fits(s)) return s;
            p = GP::findNoCase(s, key, static_cast<std::size_t>(p) + replacement.size());
        }
    }
    return abbreviateWords(s);
}

}  // namespace DETAIL
}  // namespace HV::UIA
