// The row and column container: lines its visible children up along one axis in one of four
// directions with a fixed spacing, stretches them across the other axis, can give one child
// whatever length is left, and can size itself to its children.
#pragma once

#include <gwd/widget_template.h>

#include <cstdint>
#include <optional>

namespace HV::GWD {

class Bar : public WidgetTemplate<Bar> {
public:
    using FitFunction = boost::function<void(Bar&)>;

    Bar() = default;
    ~Bar() override;

    const char16_t* getClass() const override { return u"Bar"; }
    void layoutChildren() override;
    void applyStyle() override;
    void setWidth(std::int32_t width) override;
    void setHeight(std::int32_t height) override;
    // Answers for the style attribute getter "isHorizontal".
    std::optional<bool> isHorizontal() const override { return isRow(); }

    Bar& init(int orientation, const char* styleClass);
    void setFlexibleIndex(std::int32_t index);
    void setFlexibleChild(const Ptr& child);
    Bar& fitCrossSizeToChildren();
    Bar& fitSizeToChildren();

    // Usable as the pre-layout or the post-update function.
    static void fitCrossSize(Bar& bar);
    static void fitMainSize(Bar& bar);
    static void fitSize(Bar& bar);
    static void fitCrossLimits(Bar& bar);

    // The extents of the displayed, arranged children plus the spacings between them.
    std::int32_t childrenLength(bool withMargins) const;
    bool isRow() const { return orientation == kLeftToRight || orientation == kRightToLeft; }
    bool isVertical() const { return orientation == kTopToBottom || orientation == kBottomToTop; }

    std::int32_t orientation = kTopToBottom;
    std::int32_t spacing = 0;
    std::int32_t flexibleIndex = -1;
    FitFunction preLayoutFunction;
    bool fitsMainAxis = false;

private:
    void reportGivenAndComputed(const char* property, const char16_t* computedBy);
};

}  // namespace HV::GWD
