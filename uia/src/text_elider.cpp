// The elider's dispatch and the strategies that keep the start, the end, or both ends.
#include <uia/text_elider.h>

#include "text_elision.h"

#include <gp/wide_string.h>

#include <algorithm>

namespace HV::UIA {

// A negative length gives empty text. Some modes build a fresh Elision with maxWidth clamped at 0,
// while the others share one built with maxWidth as given. Unknown modes return the text
// unchanged.
void TextElider::elide(std::u16string& out, const char16_t* text, int length, const WidthFunction& width,
                       const FitFunction& fit, int maxWidth) const {
    const std::u16string original(text, static_cast<std::size_t>(std::max(length, 0)));
    DETAIL::Elision elision(*this, width, fit, maxWidth);
    switch (mode) {
        case eKeepStart:
            out = elision.keepStart(original);
            break;
        case eKeepEnd:
            out = elision.keepEnd(original);
            break;
        case ePath:
        case ePathWithAliases:
        case ePathWithoutTrailingSeparator:
        case ePathWithAliasesWithoutTrailingSeparator:
            // The first flag turns on aliases and the second drops the trailing separator.
            // ePathWithAliasesWithoutTrailingSeparator sets both flags.
            out = elision.path(
                original, mode == ePathWithAliases || mode == ePathWithAliasesWithoutTrailingSeparator,
                mode == ePathWithoutTrailingSeparator || mode == ePathWithAliasesWithoutTrailingSeparator);
            break;
        case eAbbreviate:
            out = elision.abbreviate(original);
            break;
        case eAbbreviateWords:
            out = DETAIL::Elision(*this, width, fit, std::max(maxWidth, 0)).abbreviateWords(original);
            break;
        case eReplaceThenAbbreviateWords:
            out = DETAIL::Elision(*this, width, fit, std::max(maxWidth, 0))
                      .replaceThenAbbreviateWords(original);
            break;
        case eMiddleByWidth:
            out = elision.middleByWidth(original);
            break;
        case eMiddleByCharacters:
            out = DETAIL::Elision(*this, width, fit, std::max(maxWidth, 0)).middleByCharacters(original);
            break;
        default:
            out = original;
            break;
    }
}

namespace DETAIL {

// When even the marker is wider than maxWidth, the text is cut with no marker. Otherwise fit
// estimates the prefix length, and the loops correct it: shrink while prefix plus marker
// overflows, or, if no shrinking was needed, grow while one more unit still fits. When n reaches 0
// the result is the marker alone.
std::u16string Elision::keepStart(const std::u16string& text) const {
    if (fits(text)) return text;
    int m = width(marker());
    const bool withMarker = m <= maxWidth_;
    if (!withMarker) m = 0;
    std::size_t n = static_cast<std::size_t>(fit(text, maxWidth_ - m));
    if (!withMarker) return text.substr(0, n);
    bool shrunk = false;
    while (n >= 1 && !fits(text.substr(0, n) + marker())) {
        --n;
        shrunk = true;
    }
    if (!shrunk) {
        while (n < text.size() && fits(text.substr(0, n + 1) + marker())) ++n;
    }
    return text.substr(0, n) + marker();
}

std::u16string Elision::keepEnd(const std::u16string& text) const {
    if (fits(text)) return text;
    int m = width(marker());
    const bool withMarker = m <= maxWidth_;
    if (!withMarker) m = 0;
    // The dropped prefix must be at least as wide as the overflow. Example: text 100 wide,
    // maxWidth 40 and marker 10 means dropping the prefix that fits within 50.
    std::size_t i = static_cast<std::size_t>(fit(text, std::max(width(text) - m - maxWidth_, 0)));
    i = std::min(i, text.size());
    if (!withMarker) return text.substr(i);
    // Drops one more unit at a time until marker plus suffix fits. Past the end, the result is the
    // marker alone.
    while (!fits(marker() + text.substr(i))) {
        ++i;
        if (i >= text.size()) break;
    }
    return marker() + text.substr(std::min(i, text.size()));
}

std::u16string Elision::middleByWidth(const std::u16string& text) const {
    if (fits(text)) return text;
    const int m = width(marker());
    // A marker wider than maxWidth falls back to keepStart, which then cuts without a marker.
    if (m > maxWidth_) return keepStart(text);
    // Example: with maxWidth 100 and a marker 10 wide, the head takes up to 45. The tail's start
    // is first set where the width of the text before it reaches the total width minus 55, and the
    // loop below then moves it right until the whole fits.
    const auto headLength = static_cast<std::size_t>(fit(text, std::max((maxWidth_ - m) / 2, 0)));
    auto tailStart = static_cast<std::size_t>(fit(text, std::max(width(text) - (maxWidth_ + m) / 2, 0)));
    // The tail start is clamped between the head's end and the text's size, so the head and tail
    // never overlap.
    tailStart = std::max(std::min(tailStart, text.size()), headLength);
    auto candidate = [&] { return text.substr(0, headLength) + marker() + text.substr(tailStart); };
    while (!fits(candidate())) {
        ++tailStart;
        if (tailStart >= text.size()) break;
    }
    return candidate();
}

std::u16string Elision::middleByCharacters(const std::u16string& text) {
    if (fits(text)) return text;
    const int half = maxWidth_ / 2;
    const auto length = static_cast<std::ptrdiff_t>(text.size());
    const std::ptrdiff_t g = fit(text, std::max(width(text) - half, 1));
    // At least 4 units are kept for the head and tail together, unless the text is shorter than
    // that.
    const std::ptrdiff_t keep = std::min(length, std::max<std::ptrdiff_t>(length - g, 4));
    const std::ptrdiff_t headLength = std::min<std::ptrdiff_t>(length - keep, fit(text, std::max(half, 1)));
    std::u16string head = text.substr(0, static_cast<std::size_t>(std::max<std::ptrdiff_t>(headLength, 0)));
    std::u16string tail = text.substr(head.size());
    std::u16string mark = marker();
    // Removes one unit per pass. With 8 or more units in the head and tail, the unit comes from
    // the longer side, the tail's start when the tail is longer. Below that, the marker is
    // shortened from its end while it is long enough. Example: head 5 and tail 6 drops the tail's
    // first unit; head 2, tail 3 and a 3-unit marker shortens the marker. When the chosen part is
    // empty, another part is used.
    while (!fits(head + mark + tail)) {
        const std::size_t h = head.size(), t = tail.size(), m = mark.size(), s = h + t;
        enum { kHeadLast, kTailFirst, kMarkLast } choice;
        if (s >= 8) {
            choice = t > h ? kTailFirst : kHeadLast;
        } else if (s >= 4) {
            choice = m >= 3 ? kMarkLast : (h > 0 ? kHeadLast : kTailFirst);
        } else if (s == 3) {
            choice = m >= 2 ? kMarkLast : kTailFirst;
        } else {
            choice = m > 0 ? kMarkLast : kTailFirst;
        }
        if ((choice == kTailFirst && tail.empty()) || (choice == kMarkLast && mark.empty()))
            choice = kHeadLast;
        if (choice == kHeadLast && head.empty()) choice = !tail.empty() ? kTailFirst : kMarkLast;
        if (choice == kHeadLast) {
            head.pop_back();
        } else if (choice == kTailFirst) {
            tail.erase(0, 1);
        } else if (!mark.empty()) {
            mark.pop_back();
        } else {
            break;  // all three are empty: nothing is left to remove
        }
    }
    GP::trimRight(head, u' ');
    GP::removeRunAt(tail, u' ', 0);
    return head + mark + tail;
}

}  // namespace DETAIL
}  // namespace HV::UIA
