#include <gwd/text_wrapping.h>

#include <uia/font.h>

#include <algorithm>

namespace HV::GWD {
namespace {

// Appends one line of the text (no newline in it), broken at its spaces to fit the width.
void wrapLine(std::u16string_view line, const UIA::Font& font, std::int32_t width, std::u16string& out) {
    auto widthOf = [&font](std::u16string_view part) {
        return font.measureWidth(part.data(), static_cast<int>(part.size()));
    };
    while (widthOf(line) > width) {
        // The last space that leaves a head that fits; else the first space (a word too wide
        // keeps its own line).
        std::size_t cut = std::u16string_view::npos;
        for (std::size_t space = line.find(u' '); space != std::u16string_view::npos;
             space = line.find(u' ', space + 1)) {
            if (space > 0 && widthOf(line.substr(0, space)) > width) {
                if (cut == std::u16string_view::npos) cut = space;
                break;
            }
            if (space > 0) cut = space;
        }
        if (cut == std::u16string_view::npos) break;
        std::u16string_view head = line.substr(0, cut);
        while (!head.empty() && head.back() == u' ') head.remove_suffix(1);
        out.append(head);
        out.push_back(u'\n');
        line.remove_prefix(cut);
        while (!line.empty() && line.front() == u' ') line.remove_prefix(1);
    }
    out.append(line);
}

}  // namespace

std::u16string wrapText(const std::u16string& text, const UIA::Font& font, std::int32_t width) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(u'\n', start);
        const std::u16string_view line(text.data() + start,
                                       (end == std::u16string::npos ? text.size() : end) - start);
        wrapLine(line, font, width, out);
        if (end == std::u16string::npos) break;
        out.push_back(u'\n');
        start = end + 1;
    }
    return out;
}

std::u16string wrapTextInBox(const std::u16string& text, const UIA::Font& font, std::int32_t width,
                             std::int32_t height) {
    std::u16string lines = wrapText(text, font, width);
    const auto lineCount = std::count(lines.begin(), lines.end(), u'\n') + 1;
    if (lineCount * font.getHeight() <= height || text.find(u'\n') == std::u16string::npos) return lines;
    std::u16string flowing = text;
    std::replace(flowing.begin(), flowing.end(), u'\n', u' ');
    return wrapText(flowing, font, width);
}

}  // namespace HV::GWD
