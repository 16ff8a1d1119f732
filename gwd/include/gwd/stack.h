// The page container: of its children only the current one is shown, filling the content area.
#pragma once

#include <gwd/widget_template.h>

#include <cstdint>

namespace HV::GWD {

class Stack : public WidgetTemplate<Stack> {
public:
    Stack() = default;
    ~Stack() override;

    const char16_t* getClass() const override { return u"Stack"; }
    void layoutChildren() override;

    Stack& init(const char* styleClass);
    // Any value is accepted; one naming no child hides every page.
    void setCurrentIndex(std::int32_t index);
    // Empty when the index names no child.
    Ptr getCurrentPage() const;
    // The Stack's size becomes the current page's extent plus the Stack's margins; no change
    // without a current page.
    void fitToCurrentPage();

    std::int32_t currentIndex = -1;
};

}  // namespace HV::GWD
