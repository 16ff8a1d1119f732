#include "style_real_number.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace HV::GWD {
namespace {

// The decimal exponent of the number's first significant digit (0 for units, -1 for tenths);
// only asked of numbers out of a float's range, which have one.
std::int64_t orderOfMagnitude(std::string_view number) {
    const std::size_t exponentAt = number.find_first_of("eE");
    std::int64_t exponent = 0;
    if (exponentAt != std::string_view::npos) {
        std::string_view digits = number.substr(exponentAt + 1);
        const bool negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
        // An exponent past any float's is as good as infinite.
        constexpr std::int64_t kFar = std::int64_t{1} << 40;
        if (std::from_chars(digits.data(), digits.data() + digits.size(), exponent).ec != std::errc{} ||
            exponent > kFar)
            exponent = kFar;
        if (negative) exponent = -exponent;
        number = number.substr(0, exponentAt);
    }
    const std::size_t point = number.find('.');
    const std::string_view whole = number.substr(0, point);
    const std::size_t firstWhole = whole.find_first_not_of("+-0");
    if (firstWhole != std::string_view::npos)
        return exponent + static_cast<std::int64_t>(whole.size() - firstWhole) - 1;
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
    return exponent - static_cast<std::int64_t>(fraction.find_first_not_of('0')) - 1;
}

}  // namespace

bool readRealNumber(std::string_view text, float& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    const bool negative = first != last && *first == '-';
    if (first != last && *first == '+') ++first;  // from_chars takes no plus sign
    const std::from_chars_result read = std::from_chars(first, last, value);
    if (read.ec == std::errc::result_out_of_range) {
        if (orderOfMagnitude(text) >= 0) return false;
        value = negative ? -0.0f : 0.0f;
        return true;
    }
    return read.ec == std::errc{};
}

}  // namespace HV::GWD
