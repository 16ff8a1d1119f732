// Stack: the current page fills the content area, the others are hidden, floating children are
// left alone, and indexes naming no page are harmless.
#include <gwd/stack.h>

#include "gwd_test_support.h"

namespace HV::GWD::test {
namespace {

// Each page sits in a 400 x 300 Stack with margins of 5, so the content area is 390 x 290; every
// page has outer margins of 2 and starts at 10 x 10, which shows whether layout resized it.
struct StackFixture {
    boost::shared_ptr<Stack> stack = boost::make_shared<Stack>();
    std::vector<boost::shared_ptr<TestWidget>> pages;

    explicit StackFixture(int count) {
        stack->init(nullptr);
        stack->setSize({400, 300});
        stack->setMargin(5, 5, 5, 5);
        for (int i = 0; i < count; ++i) {
            auto page = makeWidget();
            stack->addChild(page, u"page");
            page->setOuterMargin({2, 2, 2, 2});
            page->setSize({10, 10});
            pages.push_back(page);
        }
    }
    // One flag per page, in the order the pages were added, true where the page has kVisible.
    std::vector<bool> visible() const {
        std::vector<bool> out;
        for (const auto& page : pages) out.push_back(page->hasFlags(WidgetFlag::kVisible));
        return out;
    }
};

TEST(StackLayout, CurrentPageFillsTheContentAreaAndOthersHide) {
    StackFixture f(3);
    f.stack->setCurrentIndex(1);
    f.stack->layoutChildren();
    // Worked: 400 - 5 - 5 - 2 - 2 = 386 wide and 300 - 5 - 5 - 2 - 2 = 286 high; the position
    // holds only the outer margin of 2, not the Stack's margin of 5.
    EXPECT_EQ(f.pages[1]->position(), (GP::Point{2, 2}));
    EXPECT_EQ(f.pages[1]->size(), (WidgetSize{386, 286}));
    EXPECT_EQ(f.visible(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(f.stack->getCurrentPage().get(), f.pages[1].get());

    // The page size plus outer margins plus the Stack's margins.
    f.pages[1]->setSize({100, 50});
    f.stack->fitToCurrentPage();
    // 100 + 2 + 2 + 5 + 5 = 114 wide and 50 + 2 + 2 + 5 + 5 = 64 high.
    EXPECT_EQ(f.stack->size(), (WidgetSize{114, 64}));
}

TEST(StackLayout, IndexesNamingNoPageHideEveryPageAndAnswerEmpty) {
    // -1 lies below the pages, 3 is one past the last of three and 99 far past; each index gets a
    // fresh fixture.
    for (int index : {-1, 3, 99}) {
        StackFixture f(3);
        f.stack->setCurrentIndex(index);
        f.stack->layoutChildren();
        EXPECT_EQ(f.visible(), (std::vector<bool>{false, false, false})) << index;
        EXPECT_FALSE(f.stack->getCurrentPage()) << index;
        f.stack->fitToCurrentPage();
        // With no current page the fit leaves the 400 x 300 set by the fixture.
        EXPECT_EQ(f.stack->size(), (WidgetSize{400, 300})) << index;
    }
}

TEST(StackLayout, FloatingChildrenAreLeftAlone) {
    StackFixture f(2);
    f.pages[0]->setFloating(true);
    f.stack->setCurrentIndex(1);
    f.stack->layoutChildren();
    // The floating page 0 keeps its kVisible flag though page 1 is current.
    EXPECT_EQ(f.visible(), (std::vector<bool>{true, true}));
    f.stack->setCurrentIndex(0);
    f.stack->layoutChildren();
    EXPECT_EQ(f.visible(), (std::vector<bool>{true, false}));
    // As the current page, floating page 0 is not resized to the content area: it stays 10 x 10.
    EXPECT_EQ(f.pages[0]->size(), (WidgetSize{10, 10}));
}

TEST(StackLayout, SelectingTheCurrentIndexAgainDoesNotInvalidate) {
    HeadlessHost host;
    host.create(400, 300);
    auto stack = boost::make_shared<Stack>();
    stack->init(nullptr);
    stack->addChild(makeWidget(), u"a");
    host.setRootWidget(stack, u"root");
    stack->setCurrentIndex(0);
    host.tick();
    host.tick();
    EXPECT_FALSE(stack->isLayoutPending());
    // Index 0 is already current, so nothing is marked; index 1 names no page of the single page,
    // yet it is a change and marks a layout.
    stack->setCurrentIndex(0);
    EXPECT_FALSE(stack->isLayoutPending());
    stack->setCurrentIndex(1);
    EXPECT_TRUE(stack->isLayoutPending());
    host.setRootWidget(nullptr, u"");
}

}  // namespace
}  // namespace HV::GWD::test
