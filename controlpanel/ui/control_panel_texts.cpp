/*
 * Shared text helpers: a "-" placeholder, a bounded state-name lookup and decimal formatting
 * through formatText.
 */
#include "control_panel_texts.h"

const std::u16string& placeholderText() {
    static const std::u16string text = u"-";
    return text;
}

const std::u16string& processingStateName(std::uint32_t state) {
    static const std::u16string names[] = {u"Idle", u"Streaming", u"Panic"};
    // States past the table's three entries, e.g. 3, give the placeholder.
    return state < std::size(names) ? names[state] : placeholderText();
}

std::u16string decimalText(std::uint64_t value) {
    return formatText("%llu", static_cast<unsigned long long>(value));
}

std::u16string signedDecimalText(std::int64_t value) {
    return formatText("%lld", static_cast<long long>(value));
}
