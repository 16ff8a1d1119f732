// The scrolling list: a row bar for the row widgets beside a scroll bar. It keeps a current row
// that the keyboard moves and turns keys and the wheel into scrolling; which model rows the row
// widgets show is left to the template that binds them in its layout.
#pragma once

#include <gwd/bar.h>
#include <gwd/scrollbar.h>
#include <gwd/text_panel.h>

#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>

namespace HV::GWD {

class VectorBase : public Bar {
public:
    // A change of the current row that the next layout applies.
    struct RowRequest {
        bool pending = false;
        std::int32_t row = 0;
        bool extend = false;
        bool clamp = false;
        bool emit = false;
    };

    VectorBase();
    ~VectorBase() override;
    const char16_t* getClass() const override { return u"VectorBase"; }
    void onWheel(const WheelData& data, int unit) override;
    bool onKey(std::uint32_t code, const UIA::KeyEventData& data) override;

    // Horizontal false: rows top to bottom with the scroll bar at the right.
    VectorBase& init(bool horizontal, const char* styleClass);
    void setShowAllRows(bool on);
    void moveCurrentRow(std::int32_t delta, bool extend);
    void requestCurrentRow(std::int32_t row, bool extend, bool emit);
    void setCurrentRow(std::int32_t row, bool extend, bool clamp, bool emit);
    // The current row from the bound row that holds the keyboard focus; -1 when none does.
    void findCurrentRow();

    boost::signals2::signal<void()> scrolled;
    boost::signals2::signal<void()> selectAllRequested;
    boost::signals2::signal<void(int, bool)> currentRowChanged;
    boost::shared_ptr<Bar> rowBar;
    boost::shared_ptr<Scrollbar> scrollbar;
    boost::shared_ptr<Label> dragLabel;
    bool showAllRows = false;
    bool anyFocusableRow = false;
    std::int32_t currentRow = -1;
    std::int32_t usedRows = 0;
    RowRequest rowRequest;

private:
    void requestRow(std::int32_t row, bool extend, bool emit);
    bool scrollsVertically() const { return !scrollbar->isRow(); }
};

}  // namespace HV::GWD
