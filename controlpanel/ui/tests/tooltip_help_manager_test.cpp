// The tooltip help manager on a headless pane: texts, placement, the one-tick delay, hiding and
// switching off.
#include "tooltip_help_manager.h"

#include "gwd_test_support.h"

#include <gwd/widget_flags.h>

#include <boost/make_shared.hpp>

namespace cpltest {
namespace {

using HV::GWD::Label;
using HV::GWD::Margins;
using HV::GWD::WidgetSize;
using HV::GWD::test::HeadlessHost;
using HV::GWD::test::makeWidget;
using HV::GWD::test::TestWidget;
using HV::GWD::WidgetFlag::kDisplayed;
using HV::GWD::WidgetFlag::kEnabled;

// The label's size is fixed by its limits, so placements do not depend on a font.
constexpr WidgetSize kLabelSize{60, 20};
constexpr Margins kLabelMargins{3, 4, 5, 6};

class TooltipHelp : public ::testing::Test {
protected:
    void SetUp() override {
        host.create(400, 300);
        host.setRootWidget(root, u"root");
        root->addChild(label, u"labelToolTip");
        label->init(u"", "ToolTip");
        label->setFloating(true);
        label->setEnabled(false);
        label->setDisplayed(false);
        label->autoFit = true;
        label->setMinSize(kLabelSize);
        label->setMaxSize(kLabelSize);
        label->setOuterMargin(kLabelMargins);
        help.setTooltip(label);
        help.delayTicks = 1;
        host.setHelpManager(&help);
    }
    void TearDown() override {
        host.setHelpManager(nullptr);
        host.setRootWidget(nullptr, u"");
    }

    // A widget of the given box inside `parent` (the root when null).
    boost::shared_ptr<TestWidget> place(int x, int y, int width, int height,
                                        const boost::shared_ptr<TestWidget>& parent = nullptr) {
        auto widget = makeWidget("w");
        (parent ? parent : root)->addChild(widget, u"w");
        widget->setSize(WidgetSize{width, height});
        widget->setPosition(HV::GP::Point{x, y});
        host.tick();  // lays the tree out: the widget gets its place in the window
        return widget;
    }
    bool shown() const { return label->hasFlags(kDisplayed | kEnabled); }

    HeadlessHost host;
    boost::shared_ptr<TestWidget> root = makeWidget("root");
    boost::shared_ptr<Label> label = boost::make_shared<Label>();
    HelpManager help;
};

TEST_F(TooltipHelp, HoldsTheThirtyTwoTextsWithThreeEmptyOnes) {
    EXPECT_EQ(help.helpTexts.size(), 32u);
    EXPECT_EQ(help.helpTexts.begin()->first, 1);
    EXPECT_EQ(help.helpTexts.rbegin()->first, 32);
    EXPECT_EQ(help.helpTexts.at(2), u"Process Buffer: Selects the ASIO buffer size in samples.");
    for (int id : {16, 17, 18}) EXPECT_EQ(help.helpTexts.at(id), u"") << id;
    EXPECT_NE(help.helpTexts.at(6).find(u"“internal”.\nWhen you switch to ‘external’"), std::u16string::npos);
}

TEST_F(TooltipHelp, PlacesTheLabelAboveBelowAndInsideTheRightLimit) {
    struct Case {
        const char* what;
        HV::GP::Point parentAt;  // the widget's parent inside the root
        HV::GP::Point at;        // the widget inside its parent
        std::int32_t rightLimit;
        HV::GP::Point expected;
    };
    // x = left + 3/4 of 80 + left margin; above: y = top - 20 - bottom margin.
    const Case cases[] = {
        {"room above", {0, 0}, {40, 100}, 0, {40 + 60 + 3, 100 - 20 - 6}},
        // Above would leave 4 - 4 - 20 < 0: below, from the widget's position mapped again.
        {"no room above", {0, 0}, {40, 30}, 0, {103, 30 + 30 + 20 + 6}},
        {"below, inside a parent", {0, 10}, {40, 20}, 0, {103, 10 + 20 + 20 + 20 + 6}},
        // 44 - 4 - 20 = 20 >= 0 counts as room above although the label ends 6 pixels lower.
        {"twice the height just fits", {0, 0}, {40, 70}, 0, {103, 70 - 26}},
        {"past the right limit", {0, 0}, {100, 100}, 150, {150 - 60 - 5, 74}},
        {"no limit yet", {0, 0}, {300, 100}, 0, {363, 74}},
        {"inside the limit", {0, 0}, {40, 100}, 400, {103, 74}},
    };
    for (const Case& c : cases) {
        auto parent = place(c.parentAt.x, c.parentAt.y, 400, 300);
        auto widget = place(c.at.x, c.at.y, 80, 20, parent);
        help.rightLimit = c.rightLimit;
        help.show(widget.get(), u"text");
        EXPECT_EQ(label->position(), c.expected) << c.what;
        EXPECT_EQ(label->size(), kLabelSize) << c.what;
        help.hide();
        root->removeChild(parent);
    }
}

TEST_F(TooltipHelp, ShowsAfterOneTickAndTheSameWidgetDoesNotRestartTheWait) {
    auto first = place(40, 100, 80, 20);
    auto second = place(200, 100, 80, 20);
    help.show(first.get(), u"first");
    EXPECT_FALSE(shown());
    EXPECT_EQ(label->text, u"first");
    // The pointer moves within the widget: no new text, no new wait.
    help.show(first.get(), u"again");
    EXPECT_EQ(label->text, u"first");
    help.tick();
    EXPECT_TRUE(shown());

    // Another widget before the first label appeared: only the second one, after a full wait.
    help.hide();
    help.show(first.get(), u"first");
    help.show(second.get(), u"second");
    EXPECT_EQ(label->text, u"second");
    EXPECT_EQ(label->position().x, 200 + 60 + 3);
    EXPECT_FALSE(shown());
    help.tick();
    EXPECT_TRUE(shown());
    EXPECT_EQ(help.widget(), second.get());
}

TEST_F(TooltipHelp, HidingAndSwitchingOff) {
    auto widget = place(40, 100, 80, 20);
    help.show(widget.get(), u"text");
    help.tick();
    ASSERT_TRUE(shown());
    help.hide();
    EXPECT_FALSE(shown());
    EXPECT_EQ(help.widget(), nullptr);

    // Switched off: a label already shown stays until the next hide; nothing new shows.
    help.show(widget.get(), u"text");
    help.tick();
    help.enabled = false;
    help.show(place(200, 100, 80, 20).get(), u"other");
    EXPECT_EQ(label->text, u"text");
    EXPECT_TRUE(shown());
    help.hide();
    help.show(widget.get(), u"text");
    help.tick();
    EXPECT_FALSE(shown());
    EXPECT_FALSE(help.isPending());

    // Without a label nothing happens.
    HelpManager bare;
    bare.show(widget.get(), u"text");
    bare.tick();
    EXPECT_FALSE(bare.isPending());
}

TEST_F(TooltipHelp, ThePaneAsksForTheTextOfTheWidgetUnderThePointer) {
    auto widget = place(40, 100, 80, 20);
    widget->helpId = 2;
    auto child = place(10, 5, 20, 10, widget);
    host.tick();
    // A free pointer move over a child of the widget with help.
    HV::UIA::MouseEventData move{50 + 5, 105 + 2, 0, 0, 0};
    host.dispatchEvent(HV::UIA::Event::kMouseMove, &move);
    EXPECT_TRUE(help.isPending());
    EXPECT_EQ(label->text, u"Process Buffer: Selects the ASIO buffer size in samples.");
    EXPECT_EQ(help.widget(), child.get());
    HV::UIA::MouseEventData away{350, 250, 0, 0, 0};
    host.dispatchEvent(HV::UIA::Event::kMouseMove, &away);
    EXPECT_FALSE(help.isPending());
    EXPECT_EQ(help.widget(), nullptr);
}

}  // namespace
}  // namespace cpltest
