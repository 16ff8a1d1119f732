// Vector<T> outside show-all mode: only the rows that fit get widgets, reused as the list
// scrolls; the page is the number of whole rows; a shrinking model hides the rows left over.
#include <gwd/button.h>
#include <gwd/vector.h>

#include "gwd_test_support.h"

namespace HV::GWD::test {
namespace {

// A vertical list of 200 x 100 as the pane's root; rows are 18 high buttons.
struct VectorFixture {
    HeadlessHost host;
    boost::shared_ptr<Vector<Button>> list = boost::make_shared<Vector<Button>>();
    int rows = 20;
    int created = 0;
    std::map<const Button*, std::uint64_t> boundTo;

    VectorFixture() {
        host.create(200, 100);
        list->init(false, nullptr);
        list->itemCount = [this] { return rows; };
        list->createRow = [this](Button* row) {
            ++created;
            row->init(u"", nullptr);
        };
        list->configureRow = [this](Button* row, std::uint64_t i) { boundTo[row] = i; };
        host.setRootWidget(list, u"list");
        settle();
    }
    ~VectorFixture() { host.setRootWidget(nullptr, u""); }

    void settle() {
        for (int i = 0; i < 3; ++i) host.tick();
    }
    // The model row each shown row widget is bound to, in row bar order.
    std::vector<std::uint64_t> shown() {
        std::vector<std::uint64_t> out;
        for (const Widget::Ptr& row : list->rowBar->children())
            if (row->hasFlags(WidgetFlag::kVisible))
                out.push_back(boundTo[static_cast<const Button*>(row.get())]);
        return out;
    }
};

TEST(VectorRows, OnlyRowsThatFitAreMadeAndScrollingRebindsThem) {
    VectorFixture f;
    EXPECT_EQ(f.created, 6) << "five whole rows and the one cut at the bottom";
    EXPECT_EQ(f.shown(), (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(*f.list->rowBar->getChild(0)->getId(), u"generic_Button_0");
    const Scrollbar& scrollbar = *f.list->scrollbar;
    EXPECT_EQ(scrollbar.getCount(), 20);
    EXPECT_EQ(scrollbar.getPageSize(), 5);
    EXPECT_TRUE(scrollbar.hasFlags(WidgetFlag::kVisible));

    f.list->scrollbar->setValue(3, true);
    f.settle();
    EXPECT_EQ(f.shown(), (std::vector<std::uint64_t>{3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(f.created, 6) << "the same widgets, bound to other rows";

    // No focusable rows: End scrolls, clamped to the greatest value.
    UIA::KeyEventData end;
    end.key = UIA::Key::kEnd;
    EXPECT_TRUE(f.list->onKey(UIA::Event::kKeyDown, end));
    f.settle();
    EXPECT_EQ(scrollbar.getValue(), 15);
    EXPECT_EQ(f.shown(), (std::vector<std::uint64_t>{15, 16, 17, 18, 19}));
}

TEST(VectorRows, AShrinkingModelHidesTheRestAndClampsTheScrollPosition) {
    VectorFixture f;
    f.list->scrollbar->setValue(10, true);
    f.settle();
    f.rows = 2;
    f.list->invalidate();
    f.settle();
    EXPECT_EQ(f.list->scrollbar->getValue(), 0);
    EXPECT_EQ(f.shown(), (std::vector<std::uint64_t>{0, 1}));
    EXPECT_FALSE(f.list->scrollbar->hasFlags(WidgetFlag::kVisible));
    f.rows = 0;
    f.list->invalidate();
    f.settle();
    EXPECT_TRUE(f.shown().empty());
}

TEST(VectorRows, WithoutItsCallbacksTheListTakesNoKeysAndBindsNothing) {
    Vector<Button> list;
    list.init(false, nullptr);
    UIA::KeyEventData down;
    down.key = UIA::Key::kDown;
    EXPECT_FALSE(list.onKey(UIA::Event::kKeyDown, down));
    list.layoutChildren();
    EXPECT_EQ(list.rowBar->childCount(), 0u);
}

}  // namespace
}  // namespace HV::GWD::test
