// The library's widgets painted through the engine's drawers: every widget binds a styled panel,
// text widgets add their text, the switcher's frame follows its value, and a layout contradiction
// names the source and line of the rule that gives the size.
#include "style_engine_support.h"

#include <gwd/bar.h>
#include <gwd/button.h>
#include <gwd/error_handlers.h>
#include <gwd/stack.h>
#include <gwd/switcher.h>
#include <gwd/text_panel.h>

namespace HV::GWD::test {
namespace {

// #102030 from the Bar rule, read with an opaque alpha of FF.
constexpr std::uint32_t kBarFill = 0xFF102030;
constexpr std::uint32_t kButtonFill = 0xFF405060;
// The Stack draws only this border, so its inside shows the bar's fill.
constexpr std::uint32_t kStackBorder = 0xFFA0B0C0;
constexpr std::uint32_t kPicture = 0xFF000010;  // frame n is kPicture + n

// A row of a label, a button, a switcher and a stack in a 100 x 30 pane, styled by "widgets.txt".
class WidgetPainting : public ::testing::Test {
protected:
    // The sheet is loaded into the manager's active sheet before the widgets are initialised, so
    // each widget finds its rules.
    void SetUp() override {
        engineResources().pictureArt["s.png"] = {6, 24, kPicture};  // four stacked 6 x 6 frames
        engineResources().sheets["widgets.txt"] =
            "Bar { background-color: #102030; }\n"
            "Label { foreground-color: #000001; }\n"
            "Button { background-color: #405060; foreground-color: #000002; }\n"
            "Switcher { image: url('s.png'); animations: 4; animation-index: 1; animations_for_range: 2; }\n"
            "Stack { background-border-color: #a0b0c0; }\n";
        ASSERT_TRUE(ManagerContainer::getStyleSheetManager()->activeSheet().load("widgets.txt"));
        pane.setSize(WidgetSize{100, 30});
        pane.setRootWidget(row, u"row");
        row->init(Widget::kLeftToRight, nullptr);
        row->setSize(WidgetSize{100, 30});
        label->init(u"Hi", nullptr);
        button->init(u"OK", nullptr);
        switcher->init(u"", 0, 2, nullptr);
        stack->init(nullptr);
        // Each child is 20 wide, then the switcher is narrowed to 6, its frame width. The label
        // spans x 0 to 20, the button 20 to 40, the switcher 40 to 46 and the stack 46 to 66, and
        // the bar's panel fills the rest.
        for (Widget* child : {static_cast<Widget*>(label.get()), static_cast<Widget*>(button.get()),
                              static_cast<Widget*>(switcher.get()), static_cast<Widget*>(stack.get())})
            child->setSize(WidgetSize{20, 30});
        switcher->setSize(WidgetSize{6, 30});
    }
    // Detaches the row from the pane before the fixture's widgets are destroyed.
    void TearDown() override { pane.setRootWidget(nullptr, u""); }

    void render() {
        pane.fullUpdate();
        // Each render resizes the canvas and clears the recorded texts, so a check sees only the
        // latest frame's text.
        canvas.resize(CanvasSize{100, 30});
        canvas.texts.clear();
        pane.draw(canvas, GP::Region(GP::Rect{0, 0, 100, 30}), Pane::kDrawAll);
    }
    std::uint32_t at(int x, int y) const { return canvas.getPixel(GP::Point{x, y}); }

    TestPane pane;
    // Members are initialised in declaration order, so row exists before the addTo calls use it.
    // The children join in the order label, button, switcher, stack, which is their left-to-right
    // order.
    boost::shared_ptr<Bar> row = boost::make_shared<Bar>();
    boost::shared_ptr<Label> label = addTo(row, u"label");
    boost::shared_ptr<Button> button = addTo(row, u"button");
    boost::shared_ptr<Switcher> switcher = addTo(row, u"switch");
    boost::shared_ptr<Stack> stack = addTo(row, u"stack");
    TextRecordingCanvas canvas;

private:
    // Adds a new widget of the deduced type to the bar.
    struct Adder {
        boost::shared_ptr<Bar> bar;
        const char16_t* name;
        // The conversion operator takes T from the declared type of the member being initialised,
        // so one addTo serves every widget type.
        template <class T>
        operator boost::shared_ptr<T>() const {
            auto widget = boost::make_shared<T>();
            bar->addChild(widget, name);
            return widget;
        }
    };
    static Adder addTo(const boost::shared_ptr<Bar>& bar, const char16_t* name) { return Adder{bar, name}; }
};

TEST_F(WidgetPainting, EveryWidgetPaintsItsStyledPanelAndTextWidgetsTheirText) {
    render();
    EXPECT_EQ(at(90, 15), kBarFill) << "the bar's own panel";
    EXPECT_EQ(at(5, 15), kBarFill) << "the label has no background of its own";
    EXPECT_EQ(at(25, 15), kButtonFill);
    // (46, 0) and (65, 29) are the stack's top-left and bottom-right pixels, both on its border.
    // (55, 15) lies inside and shows the bar beneath.
    EXPECT_EQ(at(46, 0), kStackBorder);
    EXPECT_EQ(at(65, 29), kStackBorder);
    EXPECT_EQ(at(55, 15), kBarFill);
    ASSERT_EQ(canvas.texts.size(), 2u) << "the switcher's text has no colour";
    EXPECT_EQ(canvas.texts[0].text, u"Hi");
    EXPECT_EQ(canvas.texts[0].colour, 0xFF000001u);
    EXPECT_EQ(canvas.texts[1].text, u"OK");
    EXPECT_EQ(canvas.texts[1].rect, (GP::Rect{0, 0, 20, 30})) << "in the button's own coordinates";
}

TEST_F(WidgetPainting, TheSwitcherPictureFollowsItsValue) {
    render();
    EXPECT_EQ(switcher->framesForRange, 2);
    // The picture starts on frame 1 from animation-index: 1, and one step moves it to frame 2.
    EXPECT_EQ(at(41, 1), kPicture + 1);
    switcher->step();
    render();
    EXPECT_EQ(at(41, 1), kPicture + 2);
}

TEST(LayoutContradiction, TheReportNamesTheRuleSourceAndLine) {
    engineResources().sheets["bars.txt"] = "Label { width: 1px; }\n\nBar#column {\n height: 40px; }\n";
    ASSERT_TRUE(ManagerContainer::getStyleSheetManager()->activeSheet().load("bars.txt"));
    std::vector<std::u16string> reports;
    // Pushed last and popped after the update, so only reports raised during layout are collected.
    errorHandlers.push_back([&reports](std::u16string message) { reports.push_back(std::move(message)); });
    TestPane pane;
    pane.setSize(WidgetSize{100, 100});
    auto column = boost::make_shared<Bar>();
    pane.setRootWidget(column, u"column");
    // fitSizeToChildren has the layout compute the column's height while the sheet also gives
    // 40px, and that clash is the contradiction reported.
    column->init(Widget::kTopToBottom, nullptr).fitSizeToChildren();
    pane.fullUpdate();
    errorHandlers.pop_back();
    pane.setRootWidget(nullptr, u"");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(
        reports[0],
        u"Layout contradiction - height of Bar column is given at line bars.txt:3 of the stylesheet but "
        u"also computed automatically by styleLengthXXX!!!");
}

}  // namespace
}  // namespace HV::GWD::test
