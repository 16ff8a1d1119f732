/*
 * Lays out a bar of row widgets next to an auto-hiding scrollbar, with a floating drag label on
 * top. Unless all rows are shown, the scrollbar value is the first row on view, and child p of the
 * row bar stands for row p plus that value. Keys and the wheel either move the current row or,
 * when no row can take focus, scroll directly. Row moves are recorded by requestRow as a pending
 * request and take effect on invalidation. setCurrentRow then stores the row, scrolls to it and
 * emits currentRowChanged.
 */
#include <gwd/pane.h>
#include <gwd/vector_base.h>

#include <boost/make_shared.hpp>

#include <algorithm>

namespace HV::GWD {

namespace {
constexpr int kSelectAllKey = 65;  // A
}

VectorBase::VectorBase()
    : rowBar(boost::make_shared<Bar>()),
      scrollbar(boost::make_shared<Scrollbar>()),
      dragLabel(boost::make_shared<Label>()) {
    orientation = kLeftToRight;
    addChild(rowBar, u"widgets");
    rowBar->orientation = kTopToBottom;
    addChild(scrollbar, u"scrollbar");
    // Any scroll change needs a new layout of the rows, so the widget is invalidated and scrolled
    // is emitted.
    scrollbar->valueChanged.connect([this](int) {
        invalidate();
        scrolled();
    });
    scrollbar->setVisible(false);
    addChild(dragLabel, u"draglabel");
    dragLabel->setFloating(true);
    dragLabel->setDisplayed(false);
    dragLabel->setEnabled(false);
    dragLabel->setDeferredInvalidation(false);
    setFlexibleChild(rowBar);
}

VectorBase::~VectorBase() = default;

VectorBase& VectorBase::init(bool horizontal, const char* styleClass) {
    // The outer bar runs across the rows, so the scrollbar sits beside a vertical list and below a
    // horizontal one.
    Bar::init(horizontal ? kTopToBottom : kLeftToRight, styleClass);
    scrollbar->init(horizontal, 128, 1, styleClass);
    scrollbar->setAutoHide(true);
    rowBar->init(horizontal ? kLeftToRight : kTopToBottom, styleClass);
    dragLabel->init(u"", styleClass);
    setMinSize(scrollbar->size());
    setFocusable(true);
    setSize(minSize());
    return *this;
}

void VectorBase::setShowAllRows(bool on) {
    showAllRows = on;
    invalidate();
}

void VectorBase::findCurrentRow() {
    Widget* focus = pane() ? pane()->getFocusWidget() : nullptr;
    for (std::int32_t p = 0; focus && p < usedRows; ++p) {
        if (rowBar->getChild(std::size_t(p)).get() != focus) continue;
        // For example, with the scrollbar at 10, focus on child 2 means row 12. With all rows
        // shown, the child index is the row itself.
        currentRow = p + (showAllRows ? 0 : scrollbar->getValue());
        return;
    }
    currentRow = -1;
}

void VectorBase::requestRow(std::int32_t row, bool extend, bool emit) {
    // The request is only recorded here; invalidate is what lets the next update act on it.
    rowRequest = RowRequest{true, row, extend, true, emit};
    invalidate();
}

void VectorBase::moveCurrentRow(std::int32_t delta, bool extend) {
    // When no row can take focus, the keys scroll by delta rows instead of moving a current row.
    if (!anyFocusableRow) {
        scrollbar->setValue(scrollbar->getValue() + delta, true);
        return;
    }
    findCurrentRow();
    const std::int32_t count = scrollbar->getCount();
    // When there is no current row, moving forward starts at row 0 and moving back starts at the
    // last row.
    std::int32_t target = currentRow == -1 ? (delta > 0 ? 0 : count - 1) : currentRow + delta;
    const std::int32_t step = delta < 0 ? -1 : 1;
    const std::int32_t first = showAllRows ? 0 : scrollbar->getValue();
    // Rows that cannot take the focus are passed over; row 0 and rows without a widget are not.
    while (target > 0 && target < count && target - first >= 0) {
        const Ptr row = rowBar->getChild(std::size_t(target - first));
        if (!row || row->hasFlags(WidgetFlag::kFocusable)) break;
        target += step;
    }
    requestRow(target, extend, true);
}

void VectorBase::requestCurrentRow(std::int32_t row, bool extend, bool emit) {
    if (anyFocusableRow)
        requestRow(row, extend, emit);
    else
        scrollbar->setValue(row, true);
}

void VectorBase::setCurrentRow(std::int32_t row, bool extend, bool clamp, bool emit) {
    // With clamp set and count 50, -3 becomes 0 and 70 becomes 49.
    if (clamp) row = std::min(scrollbar->getCount() - 1, std::max(0, row));
    currentRow = row;
    scrollbar->ensureVisible(row);
    if (emit) currentRowChanged(currentRow, extend);
}

bool VectorBase::onKey(std::uint32_t code, const UIA::KeyEventData& data) {
    if (code != UIA::Event::kKeyDown) return false;
    const int key = data.key & UIA::Key::kMask;
    const bool extend = (data.key & UIA::Modifier::kShift) != 0;
    const bool vertical = scrollsVertically();
    switch (key) {
        case UIA::Key::kHome:
            if (anyFocusableRow)
                requestRow(0, extend, true);
            else
                scrollbar->setValue(0, true);
            return true;
        case UIA::Key::kEnd:
            requestCurrentRow(scrollbar->getCount() - 1, extend, true);
            return true;
        case UIA::Key::kPageUp:
        case UIA::Key::kPageDown:
        case UIA::Key::kUp:
        case UIA::Key::kDown: {
            // Page and arrow keys up or down are left to other handlers when the list scrolls
            // sideways, and Left or Right when it scrolls vertically.
            if (!vertical) return false;
            const std::int32_t page = scrollbar->getPageSize();
            const std::int32_t delta = key == UIA::Key::kPageUp     ? -page
                                       : key == UIA::Key::kPageDown ? page
                                       : key == UIA::Key::kUp       ? -1
                                                                    : 1;
            moveCurrentRow(delta, extend);
            return true;
        }
        case UIA::Key::kLeft:
        case UIA::Key::kRight:
            if (vertical) return false;
            moveCurrentRow(key == UIA::Key::kLeft ? -1 : 1, extend);
            return true;
        case kSelectAllKey:
            if (!(data.key & UIA::Modifier::kCtrl)) return false;
            selectAllRequested();
            return true;
        default:
            return false;
    }
}

// A wheel of the other axis is dropped, not passed to the parent.
void VectorBase::onWheel(const WheelData& data, int) {
    // Axis 1 is taken when scrolling vertically and axis 0 otherwise. Each notch scrolls one step
    // of the scrollbar.
    if (data.axis != (scrollsVertically() ? 1 : 0)) return;
    scrollbar->scrollBy(data.notches);
    invalidate();
}

}  // namespace HV::GWD
