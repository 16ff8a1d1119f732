/*
 * Shows only the child at currentIndex, fitted to the content area less that child's outer
 * margins; every other in-flow child is hidden. Out-of-flow children are left untouched. Changing
 * the index only invalidates, and layoutChildren applies it. fitToCurrentPage works the other way
 * round and sizes the stack around the current page.
 */
#include <gwd/stack.h>
#include <gwd/widget_flags.h>

namespace HV::GWD {

Stack::~Stack() = default;

Stack& Stack::init(const char* styleClass) {
    bindPanelPainter();
    requestUpdate(0);
    setStyleClass(styleClass);
    return *this;
}

void Stack::setCurrentIndex(std::int32_t index) {
    if (index == currentIndex) return;
    currentIndex = index;
    invalidate();
}

Widget::Ptr Stack::getCurrentPage() const {
    // A negative index means there is no current page, and a null pointer is returned.
    return currentIndex >= 0 ? getChild(static_cast<std::size_t>(currentIndex)) : Ptr();
}

void Stack::fitToCurrentPage() {
    Ptr page = getCurrentPage();
    if (!page) return;
    const Margins& outer = page->outerMargin();
    const Margins& m = margin();
    setSize(WidgetSize{outer.left + outer.right + page->size().width + m.right + m.left,
                       outer.bottom + outer.top + page->size().height + m.bottom + m.top});
}

void Stack::layoutChildren() {
    const std::vector<Ptr> pages = children();
    const Margins& m = margin();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        Widget& page = *pages[i];
        if (page.isOutOfFlow()) continue;
        // With a negative index, every in-flow page is hidden.
        if (currentIndex < 0 || i != static_cast<std::size_t>(currentIndex)) {
            page.setVisible(false);
            continue;
        }
        const Margins& outer = page.outerMargin();
        page.setPosition({outer.left, outer.top});
        page.setSize(WidgetSize{size().width - m.left - m.right - outer.left - outer.right,
                                size().height - m.top - m.bottom - outer.top - outer.bottom});
        page.setVisible(true);
    }
}

}  // namespace HV::GWD
