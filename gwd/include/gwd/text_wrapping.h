// Breaking a text into lines of whole words that fit a width, for texts longer than the widget
// that shows them (status messages, tooltips).
#pragma once

#include <cstdint>
#include <string>

namespace HV::UIA {
class Font;
}

namespace HV::GWD {

// The text with each of its lines broken at spaces so that no line is wider than `width` with
// the font. The space at a break goes; a word wider than the width keeps a line of its own,
// whole. Lines that fit, and the text's own line breaks, stay as they are.
std::u16string wrapText(const std::u16string& text, const UIA::Font& font, std::int32_t width);

// wrapText for a box: when those lines are more than the height holds, the text's own line breaks
// give way to spaces, so that every line is filled before the next begins.
std::u16string wrapTextInBox(const std::u16string& text, const UIA::Font& font, std::int32_t width,
                             std::int32_t height);

}  // namespace HV::GWD
