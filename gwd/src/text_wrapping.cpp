#include <gwd/text_wrapping.h>

#include <uia/font.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace HV::GWD {
namespace {

using Width = std::function<std::int32_t(std::u16string_view)>;
using Pieces = std::vector<std::u16string_view>;

// One line of the text (no newline in it) broken greedily at its spaces to fit the width.
Pieces breakLine(std::u16string_view line, const Width& widthOf, std::int32_t width) {
    Pieces pieces;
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
        pieces.push_back(head);
        line.remove_prefix(cut);
        while (!line.empty() && line.front() == u' ') line.remove_prefix(1);
    }
    pieces.push_back(line);
    return pieces;
}

// Appends one line of the text, broken to fit the width. A last line shorter than a third of the
// widest (a word or two left alone) is avoided: the line is broken at the narrowest width that
// still needs no more lines, which evens their lengths.
void wrapLine(std::u16string_view line, const UIA::Font& font, std::int32_t width, std::u16string& out) {
    const Width widthOf = [&font](std::u16string_view part) {
        return font.measureWidth(part.data(), static_cast<int>(part.size()));
    };
    Pieces pieces = breakLine(line, widthOf, width);
    std::int32_t widest = 0;
    for (std::u16string_view piece : pieces) widest = std::max(widest, widthOf(piece));
    if (pieces.size() > 1 && widthOf(pieces.back()) * 3 < widest) {
        // Narrower widths never give fewer lines, so the narrowest that keeps the count is found
        // by halving.
        std::int32_t low = 1;
        std::int32_t high = width;
        while (low < high) {
            const std::int32_t middle = low + (high - low) / 2;
            if (breakLine(line, widthOf, middle).size() <= pieces.size())
                high = middle;
            else
                low = middle + 1;
        }
        pieces = breakLine(line, widthOf, high);
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) out.push_back(u'\n');
        out.append(pieces[i]);
    }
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
