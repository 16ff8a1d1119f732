// Texts and tables that every tab of the control panel shares.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

// What a value widget shows when its value cannot be read.
const std::u16string& placeholderText();

// Indexed by the processing state of the driver's status; an unknown state gives the placeholder.
const std::u16string& processingStateName(std::uint32_t state);

// printf-style formatting into a wide text; the formats and what they print are ASCII.
template <class... Args>
std::u16string formatText(const char* format, Args... args) {
    char narrow[128];
    const int length = std::snprintf(narrow, sizeof narrow, format, args...);
    if (length <= 0) return {};
    const std::size_t used = std::min<std::size_t>(static_cast<std::size_t>(length), sizeof narrow - 1);
    return std::u16string(narrow, narrow + used);
}

std::u16string decimalText(std::uint64_t value);
std::u16string signedDecimalText(std::int64_t value);
