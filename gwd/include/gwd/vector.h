// The scrolling list over a model: learns the number of rows and binds them through three
// callbacks, creating row widgets of type T as needed and reusing them on every layout.
#pragma once

#include <gwd/vector_base.h>
#include <gwd/widget_flags.h>

#include <boost/function.hpp>
#include <boost/make_shared.hpp>

#include <cstdint>
#include <string>

namespace HV::GWD {

template <class T>
class Vector : public VectorBase {
public:
    ~Vector() override = default;

    const char16_t* getClass() const override {
        static const std::u16string name = [] {
            const T probe;
            return u"Vector<" + std::u16string(probe.getClass()) + u">";
        }();
        return name.c_str();
    }

    bool onKey(std::uint32_t code, const UIA::KeyEventData& data) override {
        return hasCallbacks() && VectorBase::onKey(code, data);
    }

    void layoutChildren() override {
        anyFocusableRow = false;
        usedRows = 0;
        if (!hasCallbacks()) {
            Bar::layoutChildren();
            return;
        }
        const std::int32_t n = itemCount();
        if (n == 0) {
            for (const Ptr& row : rowBar->children()) row->setVisible(false);
            scrollbar->setRange(0, 0);
            Bar::layoutChildren();
            return;
        }
        const bool hadFocus = containsFocus();
        // A pass that moves the scroll position (the range clamps it, a row request scrolls)
        // binds the rows again from the new first row.
        // A request applied after the rows were bound runs one more pass as well, so that the
        // keyboard focus reaches the new current row in this layout and not only in the next.
        for (;;) {
            const std::int32_t before = bindRows(n, hadFocus);
            const bool requested = rowRequest.pending;
            if (requested) {
                setCurrentRow(rowRequest.row, rowRequest.extend, rowRequest.clamp, rowRequest.emit);
                rowRequest.pending = false;
            }
            if (scrollbar->getValue() == before && !(requested && hadFocus)) break;
        }
        Bar::layoutChildren();
        if (showAllRows) scrollRowsIntoView();
    }

    boost::function<int()> itemCount;
    boost::function<void(T*)> createRow;
    boost::function<void(T*, std::uint64_t)> configureRow;

private:
    bool hasCallbacks() const { return itemCount && createRow && configureRow; }
    bool rowsHorizontal() const { return rowBar->isRow(); }
    static std::int32_t along(bool horizontal, const GP::Point& point) {
        return horizontal ? point.x : point.y;
    }
    static std::int32_t along(bool horizontal, const WidgetSize& size) {
        return horizontal ? size.width : size.height;
    }
    static std::int32_t marginsAlong(bool horizontal, const Margins& m) {
        return horizontal ? m.left + m.right : m.top + m.bottom;
    }

    T& rowAt(std::int32_t position) {
        if (Ptr existing = rowBar->getChild(std::size_t(position))) return static_cast<T&>(*existing);
        auto row = boost::make_shared<T>();
        const std::string number = std::to_string(position);
        rowBar->addChild(row, u"generic_" + std::u16string(row->getClass()) + u"_" +
                                  std::u16string(number.begin(), number.end()));
        row->updateStyle();
        createRow(row.get());
        return *row;
    }

    // One binding pass; returns the scroll value the range was set over.
    std::int32_t bindRows(std::int32_t n, bool hadFocus) {
        usedRows = 0;
        anyFocusableRow = false;
        const bool horizontal = rowsHorizontal();
        const std::int32_t available = along(horizontal, size()) - marginsAlong(horizontal, margin()) -
                                       marginsAlong(horizontal, rowBar->margin()) -
                                       marginsAlong(horizontal, rowBar->outerMargin());
        const std::int32_t spacing = rowBar->spacing;
        const std::int32_t first = scrollbar->getValue();
        std::int32_t used = 0;
        std::int32_t largest = 0;
        std::int32_t fullRows = 0;
        for (std::int32_t i = showAllRows ? 0 : first; i < n && (showAllRows || used < available); ++i) {
            T& row = rowAt(usedRows);
            row.setEnabled(true);
            row.setVisible(true);
            configureRow(&row, std::uint64_t(i));
            ++usedRows;
            if (row.hasFlags(WidgetFlag::kFocusable)) anyFocusableRow = true;
            if (hadFocus && i == currentRow) row.focus();
            if (i >= first && used < available) {
                const std::int32_t length =
                    along(horizontal, row.size()) + marginsAlong(horizontal, row.outerMargin());
                largest = std::max(largest, length);
                used += spacing + length;
                ++fullRows;
            }
        }
        for (std::size_t p = std::size_t(usedRows); p < rowBar->childCount(); ++p)
            rowBar->getChild(p)->setVisible(false);
        const std::int32_t rest = available - used + spacing;
        if (rest < 0) {
            if (fullRows != 0) --fullRows;
        } else if (largest > 0) {
            fullRows += rest / (largest + spacing);
        }
        const std::int32_t before = scrollbar->getValue();
        scrollbar->setRange(n, fullRows);
        return before;
    }

    // Show-all mode scrolls by shifting the row bar's content: the first visible row starts at the
    // content origin, and at the end of the range the last row ends flush with the visible area.
    void scrollRowsIntoView() {
        const bool horizontal = rowsHorizontal();
        const std::int32_t value = scrollbar->getValue();
        GP::Point offset = rowBar->contentOffset();
        if (Ptr first = rowBar->getChild(std::size_t(value))) {
            (horizontal ? offset.x : offset.y) = -along(horizontal, first->position());
            rowBar->setScrollOffset(offset);
        }
        if (!scrollbar->hasFlags(WidgetFlag::kVisible | WidgetFlag::kAncestorsVisible) ||
            value != scrollbar->getMaxValue())
            return;
        // The last shown row: rows hidden after the model shrank keep their old places.
        Ptr last;
        for (const Ptr& row : rowBar->children())
            if (row->hasFlags(WidgetFlag::kVisible)) last = row;
        if (!last) return;
        const std::int32_t end = along(horizontal, last->position()) + along(horizontal, last->size());
        const GP::Rect clip = rowBar->clipRect();
        const std::int32_t clipLength = horizontal ? clip.x1 - clip.x0 : clip.y1 - clip.y0;
        if (clipLength < along(horizontal, offset) + end) {
            (horizontal ? offset.x : offset.y) = clipLength - end;
            rowBar->setScrollOffset(offset);
        }
    }
};

}  // namespace HV::GWD
