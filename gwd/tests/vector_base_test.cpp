// VectorBase: the key table (rows passed over, lists without focusable rows, orientation), the
// current row, and the wheel.
#include <gwd/vector_base.h>

#include "gwd_test_support.h"
#include "pointer_script.h"

namespace HV::GWD::test {
namespace {

// A list in a pane whose row bar holds hand-made rows as a layout would have bound them (show-all
// mode, every row bound); the scroll bar's count is the number of rows.
struct ListFixture {
    HeadlessHost host;
    PointerScript pointer{host};
    boost::shared_ptr<VectorBase> list = boost::make_shared<VectorBase>();
    std::vector<boost::shared_ptr<TestWidget>> rows;
    // Each currentRowChanged notification as (row, extend), in order.
    std::vector<std::pair<int, bool>> changes;

    // One row per flag: focusable or not.
    explicit ListFixture(const std::vector<bool>& focusable, bool horizontal = false, int page = 3) {
        host.create(200, 200);
        list->init(horizontal, nullptr);
        list->setShowAllRows(true);
        for (std::size_t i = 0; i < focusable.size(); ++i) {
            auto row = makeWidget("row" + std::to_string(i));
            row->setFocusable(focusable[i]);
            row->setSize({20, 20});
            list->rowBar->addChild(row, u"row");
            rows.push_back(row);
            // Set by hand because the rows are made here; the key handling scrolls instead of
            // moving the current row when this is false, as WithoutFocusableRowsKeysScroll shows.
            list->anyFocusableRow = list->anyFocusableRow || focusable[i];
        }
        list->usedRows = std::int32_t(rows.size());
        list->currentRowChanged.connect([this](int row, bool extend) { changes.emplace_back(row, extend); });
        host.setRootWidget(list, u"list");
        // Count equal to the rows and a page of `page` rows, so the greatest scroll value is count
        // - page.
        list->scrollbar->setRange(std::int32_t(rows.size()), page);
        host.tick();
    }
    // Detaches the list while the host and the rows are still alive.
    ~ListFixture() { host.setRootWidget(nullptr, u""); }

    // keyWord may carry modifier bits ORed in, as with Ctrl and Shift below.
    bool key(int keyWord) {
        UIA::KeyEventData data;
        data.key = keyWord;
        return list->onKey(UIA::Event::kKeyDown, data);
    }
    // The row the pending request asks for, -1 when nothing is pending.
    int requested() const { return list->rowRequest.pending ? list->rowRequest.row : -1; }
};

TEST(VectorBaseKeys, RowsThatCannotTakeTheFocusArePassedOver) {
    struct Case {
        const char* what;
        std::vector<bool> focusable;
        int focused;  // -1: the list itself holds the focus
        int key;
        int expected;
    };
    // Rows that cannot take the focus are skipped: from row 0 in down over two, rows 1 and 2 are
    // not focusable, so Down asks for 3; with the list itself focused, Down asks for the first row
    // and Up for the last; page keys move by the page of 3, from 1 to 4 and back.
    const std::vector<Case> cases = {
        {"down without a focused row", {true, true, true, true}, -1, UIA::Key::kDown, 0},
        {"up without a focused row", {true, true, true, true}, -1, UIA::Key::kUp, 3},
        {"down over two", {true, false, false, true, true}, 0, UIA::Key::kDown, 3},
        {"up onto row 0", {false, true, true}, 1, UIA::Key::kUp, 0},
        {"page down", {true, true, true, true, true, true}, 1, UIA::Key::kPageDown, 4},
        {"page up", {true, true, true, true, true, true}, 4, UIA::Key::kPageUp, 1},
        {"home", {true, true, true}, 2, UIA::Key::kHome, 0},
        {"end", {true, true, true}, 0, UIA::Key::kEnd, 2},
    };
    for (const Case& c : cases) {
        ListFixture f(c.focusable);
        if (c.focused < 0)
            f.list->focus();
        else
            f.rows[std::size_t(c.focused)]->focus();
        EXPECT_TRUE(f.key(c.key)) << c.what;
        // The key leaves a pending row request rather than moving the focus itself.
        EXPECT_EQ(f.requested(), c.expected) << c.what;
    }
}

TEST(VectorBaseKeys, WithoutFocusableRowsKeysScroll) {
    // Ten rows with a page of 3: Down scrolls one step, End aims at 9 but stops at 10 - 3 = 7, and
    // no row request is made at any point.
    ListFixture f(std::vector<bool>(10, false));
    EXPECT_TRUE(f.key(UIA::Key::kDown));
    EXPECT_EQ(f.list->scrollbar->getValue(), 1);
    EXPECT_TRUE(f.key(UIA::Key::kEnd));
    EXPECT_EQ(f.list->scrollbar->getValue(), 7) << "count - 1, clamped to the greatest value";
    EXPECT_TRUE(f.key(UIA::Key::kHome));
    EXPECT_EQ(f.list->scrollbar->getValue(), 0);
    EXPECT_EQ(f.requested(), -1);
}

TEST(VectorBaseKeys, OrientationShiftAndSelectAll) {
    ListFixture vertical({true, true, true});
    int selectAll = 0;
    vertical.list->selectAllRequested.connect([&] { ++selectAll; });
    // Ctrl+A is consumed and asks for select-all once; a plain A is passed on.
    EXPECT_TRUE(vertical.key(int(u'A') | UIA::Modifier::kCtrl));
    EXPECT_FALSE(vertical.key(int(u'A')));
    EXPECT_EQ(selectAll, 1);
    // Right does not belong to a vertical list and Esc is not handled, so both pass on.
    EXPECT_FALSE(vertical.key(UIA::Key::kRight));
    EXPECT_FALSE(vertical.key(UIA::Key::kEsc));
    vertical.rows[0]->focus();
    // Shift with Down asks for the next row with extend set.
    EXPECT_TRUE(vertical.key(int(UIA::Key::kDown) | UIA::Modifier::kShift));
    EXPECT_TRUE(vertical.list->rowRequest.extend);

    ListFixture horizontal({true, true, true}, true);
    horizontal.rows[0]->focus();
    // In a horizontal list PageDown passes on and Right moves from row 0 to 1.
    EXPECT_FALSE(horizontal.key(UIA::Key::kPageDown));
    EXPECT_TRUE(horizontal.key(UIA::Key::kRight));
    EXPECT_EQ(horizontal.requested(), 1);
}

TEST(VectorBaseCurrentRow, ClampedScrolledIntoViewAndReported) {
    ListFixture f({true, true, true, true, true}, false, 2);
    // 12 lies past the last row and is clamped to 4; with a page of 2 the scroll value 3 = 5 - 2
    // shows row 4 as the last visible row; the change is reported once, with extend false.
    f.list->setCurrentRow(12, false, true, true);
    EXPECT_EQ(f.list->currentRow, 4);
    EXPECT_EQ(f.list->scrollbar->getValue(), 3);
    EXPECT_EQ(f.changes, (std::vector<std::pair<int, bool>>{{4, false}}));

    f.rows[2]->focus();
    // findCurrentRow takes the row that holds the focus; with the focus on the list itself no row
    // is current, -1.
    f.list->findCurrentRow();
    EXPECT_EQ(f.list->currentRow, 2);
    f.list->focus();
    f.list->findCurrentRow();
    EXPECT_EQ(f.list->currentRow, -1);
}

TEST(VectorBaseWheel, PlainWheelScrollsAVerticalListAndShiftDoesNothing) {
    ListFixture f(std::vector<bool>(10, true));
    int scrolled = 0;
    f.list->scrolled.connect([&] { ++scrolled; });
    // The two calls differ only in the last field of WheelData: the first scrolls from 0 to 2 and
    // fires scrolled once, the second leaves the value at 2.
    f.list->onWheel(WheelData{{}, 0, 2, 1}, UIA::getWheelDelta());
    EXPECT_EQ(f.list->scrollbar->getValue(), 2);
    EXPECT_EQ(scrolled, 1);
    f.list->onWheel(WheelData{{}, 0, 2, 0}, UIA::getWheelDelta());
    EXPECT_EQ(f.list->scrollbar->getValue(), 2);
}

}  // namespace
}  // namespace HV::GWD::test
