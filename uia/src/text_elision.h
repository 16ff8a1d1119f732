// The strategies of TextElider, each over one text with the measuring functions bound.
#pragma once

#include <uia/text_elider.h>

#include <string>

namespace HV::UIA::DETAIL {

class Elision {
public:
    Elision(const TextElider& elider, const TextElider::WidthFunction& width,
            const TextElider::FitFunction& fit, int maxWidth)
        : elider_(elider), width_(width), fit_(fit), maxWidth_(maxWidth) {}

    int width(const std::u16string& s) const { return width_(s.c_str()); }
    int fit(const std::u16string& s, int width) const { return fit_(s.c_str(), width); }
    bool fits(const std::u16string& s) const { return width(s) <= maxWidth_; }
    const std::u16string& marker() const { return elider_.marker; }

    std::u16string keepStart(const std::u16string& text) const;
    std::u16string keepEnd(const std::u16string& text) const;
    std::u16string middleByWidth(const std::u16string& text) const;
    std::u16string middleByCharacters(const std::u16string& text);
    std::u16string path(const std::u16string& text, bool aliases, bool dropTrailingSeparator) const;
    std::u16string abbreviate(const std::u16string& text) const;
    std::u16string abbreviateWords(const std::u16string& text);
    std::u16string replaceThenAbbreviateWords(const std::u16string& text);

private:
    const TextElider& elider_;
    const TextElider::WidthFunction& width_;
    const TextElider::FitFunction& fit_;
    int maxWidth_;
};

}  // namespace HV::UIA::DETAIL
