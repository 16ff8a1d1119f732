// The compiled default sheet against small widget trees shaped like the panel's: what a widget
// gets for its sizes and frames, through its type, name, class, attributes and states.
#include "skin_test_support.h"
#include "style_engine_support.h"

#include <gp/text_conversion.h>

namespace HV::Skin::test {
namespace {

using GWD::test::addNode;
using GWD::test::makeNode;
using GWD::test::Node;

// Each test gets its own compiled sheet loaded from the linked DefaultStyles.txt. The helpers
// below ask it for the rule that wins for one widget and one property, and unwrap that rule's
// value.
class SheetRules : public ::testing::Test {
protected:
    // A fatal failure here stops the test body from running, so no test reads rules from a sheet
    // that did not load.
    void SetUp() override { ASSERT_TRUE(sheet.load("DefaultStyles.txt")); }

    // The property name is interned before the lookup. A null result is what the helpers below
    // treat as "no rule".
    const GWD::StyleParseRecords::tPropertyValue* rule(const GWD::Widget& widget, const char* property) {
        return sheet.findRule(widget, GWD::internName(property));
    }
    // The integer a rule gives, -1 without a rule.
    std::int32_t integer(const GWD::Widget& widget, const char* property) {
        // The integer() helper returns -1 when no rule matches and -2 when a rule matches but
        // holds no int32. An expected -1 therefore proves there is no rule at all, not a rule of
        // the wrong kind.
        const auto* value = rule(widget, property);
        if (!value) return -1;
        const auto* number = std::get_if<std::int32_t>(&value->value);
        return number ? *number : -2;
    }
    // The colour() helper returns 0 both without a rule and for a value that is not a uint32, so
    // an expected 0 is met either way.
    std::uint32_t colour(const GWD::Widget& widget, const char* property) {
        const auto* value = rule(widget, property);
        const auto* argb = value ? std::get_if<std::uint32_t>(&value->value) : nullptr;
        return argb ? *argb : 0;
    }
    // The picture() helper returns the picture pointer held in the "picture" rule's value, or null
    // when there is no such rule or the value holds something else.
    const UIA::Picture* picture(const GWD::Widget& widget) {
        const auto* value = rule(widget, "picture");
        const auto* found = value ? std::get_if<const UIA::Picture*>(&value->value) : nullptr;
        return found ? *found : nullptr;
    }

    // The sheet uses the process-wide recorder, so its picture requests are added to the same list
    // the picture tests read.
    GWD::CompiledStyleSheet sheet{&linkedResources()};
};

// The tab page of the channel panels: tab, the row of panels, one panel, a switch row.
struct ChannelTree {
    // This builds ControlPanel > ChannelSetupTab > Bar#barChannels >
    // ChannelSetupPanel#barChannelSettingsB.ControlPanel. Under the panel it adds a title label, a
    // row holding the Phono switch and a routing row holding the Direct Thru checkbox. The root is
    // a default member initializer, so it already exists when this body runs.
    ChannelTree() {
        Node* tab = addNode(*root, u"ChannelSetupTab", u"ChannelSetupTab");
        channels = addNode(*tab, u"Bar", u"barChannels");
        panel = addNode(*channels, u"ChannelSetupPanel", u"barChannelSettingsB");
        panel->setStyleClass("ControlPanel");
        title = addNode(*panel, u"Label", u"labelChannelSetupTitle");
        Node* row = addNode(*panel, u"Bar", u"barRowPhono");
        phono = addNode(*row, u"Switcher", u"swPhono");
        phono->setStyleClass("ControlPanelSwitch");
        Node* routing = addNode(*panel, u"Bar", u"barRowInputRouting");
        directThru = addNode(*routing, u"Switcher", u"swDirectThru");
        directThru->setStyleClass("ControlPanelCheckbox");
    }
    boost::shared_ptr<Node> root = makeNode(u"ControlPanel");
    Node* channels;
    Node* panel;
    Node* title;
    Node* phono;
    Node* directThru;
};

// The height follows the "height" attribute. With no attribute the height is 185, with H1 it is
// 245, and setting H0 gives 185 again, so only H1 matches the taller rule.
TEST_F(SheetRules, ChannelPanelIs148By185AndGrowsTo245WithTheMulticoreRows) {
    ChannelTree tree;
    EXPECT_EQ(integer(*tree.panel, "width"), 148);
    EXPECT_EQ(rule(*tree.panel, "width")->unit, GWD::Property::kPixels);
    EXPECT_EQ(integer(*tree.panel, "height"), 185);  // no attribute yet
    tree.panel->setAttribute("height", u"H1");
    EXPECT_EQ(integer(*tree.panel, "height"), 245);
    tree.panel->setAttribute("height", u"H0");
    EXPECT_EQ(integer(*tree.panel, "height"), 185);
    // The group look comes with its class; the old margins of the groups stay commented out.
    EXPECT_EQ(integer(*tree.panel, "margin"), 10);
    // Here -1 means no margin-left rule exists at all, which is different from a rule giving 0.
    EXPECT_EQ(integer(*tree.panel, "margin-left"), -1);
    EXPECT_EQ(integer(*tree.panel, "spacing"), 9);
    // The title's picture is 9 pixels wide, the same width as HEADLINE_B.PNG in the picture table.
    EXPECT_EQ(integer(*tree.title, "outer-margin-left"), 60);  // the letter B
    ASSERT_NE(picture(*tree.title), nullptr);
    EXPECT_EQ(picture(*tree.title)->width, 9);
}

// The same checks run for both the switch class and the checkbox class. The frame depends on
// enabled state together with isLocked: disabled and locked gives frame 0, disabled and unlocked
// gives frame 6. Once the control is enabled again there is no rule, even though isLocked is still
// "false".
TEST_F(SheetRules, LockedSwitchKeepsFrameZero_UnlockedDisabledShowsFrameSix) {
    ChannelTree tree;
    for (Node* control : {tree.phono, tree.directThru}) {
        // The trace labels each failure with the control's class, so the two loop rounds can be
        // told apart.
        SCOPED_TRACE(GP::wideToUtf8(control->getClass()));
        EXPECT_EQ(integer(*control, "animations_for_range"), 2);
        EXPECT_EQ(integer(*control, "animation-index"), -1);  // enabled: the default frame
        control->setEnabled(false);
        control->setAttribute("isLocked", u"true");
        EXPECT_EQ(integer(*control, "animation-index"), 0);
        control->setAttribute("isLocked", u"false");
        EXPECT_EQ(integer(*control, "animation-index"), 6);
        control->setEnabled(true);
        EXPECT_EQ(integer(*control, "animation-index"), -1);
    }
    // The row of the Direct Thru switch has its second block's bottom margin besides the rows' look.
    const GWD::Widget::Ptr routing = tree.directThru->getParent();
    // The parent of swDirectThru is barRowInputRouting, the row built in ChannelTree.
    EXPECT_EQ(integer(*routing, "height"), 18);
    EXPECT_EQ(integer(*routing, "outer-margin-bottom"), 5);
}

// The bar is 59 pixels high and its picture's frame height is also 59, so each frame fills the bar
// exactly once.
TEST_F(SheetRules, InfoBarIs59PixelsAndPicksItsFrameByLevel) {
    const auto root = makeNode(u"ControlPanel");
    Node* info = addNode(*root, u"InfoBar", u"barInfo");
    Node* icon = addNode(*info, u"Label", u"labelInfoIcon");
    EXPECT_EQ(integer(*info, "height"), 59);
    ASSERT_NE(picture(*info), nullptr);
    EXPECT_EQ(picture(*info)->frameHeight(), 59);
    const struct {
        const char16_t* level;
        std::int32_t barFrame;
        std::int32_t iconFrame;  // -1: no rule, the picture's first frame
    } cases[] = {{u"error", 0, 0}, {u"ok", 1, 1}, {u"info", 2, -1}};
    for (const auto& c : cases) {
        info->setAttribute("background", c.level);
        icon->setAttribute("icon", c.level);
        EXPECT_EQ(integer(*info, "animation-index"), c.barFrame) << GP::wideToUtf8(c.level);
        EXPECT_EQ(integer(*icon, "animation-index"), c.iconFrame) << GP::wideToUtf8(c.level);
        EXPECT_NE(picture(*icon), nullptr);  // the info icon keeps the base rule's picture
    }
}

// The background attributes a, b, c and d select frames 0 to 3 in order. Disabling the display
// gives frame 4 even though "d" is still set, so the disabled rule wins over the attribute rule.
TEST_F(SheetRules, LatencyDisplayFollowsTheUsbBufferAndGreysOutWhenDisabled) {
    const auto root = makeNode(u"DiagnosticsTab");
    Node* display = addNode(*root, u"Bar", u"barLatencyDisplay");
    EXPECT_EQ(integer(*display, "width"), 177);
    EXPECT_EQ(integer(*display, "margin-left"), 51);
    const char16_t* lengths[] = {u"a", u"b", u"c", u"d"};
    for (int frame = 0; frame < 4; ++frame) {
        display->setAttribute("background", lengths[frame]);
        EXPECT_EQ(integer(*display, "animation-index"), frame);
    }
    display->setEnabled(false);
    EXPECT_EQ(integer(*display, "animation-index"), 4);
}

// Both buttons are selected, but only the one with isTopButton set gets frame 2; the other gets
// frame 1. Deselecting and disabling the other button moves it to frame 4 together with its own
// text colour.
TEST_F(SheetRules, TabButtonsAndMenuEntriesTakeTheirStatesColours) {
    const auto root = makeNode(u"ControlPanel");
    Node* column = addNode(*root, u"Bar", u"ButtonPanel");
    Node* first = addNode(*column, u"Button", u"btnAudioSettings");
    first->setStyleClass("ButtonPanelButton");
    first->setAttribute("isTopButton", u"true");
    Node* other = addNode(*column, u"Button", u"btnDiagnostics");
    other->setStyleClass("ButtonPanelButton");
    first->setSelected(true);
    other->setSelected(true);
    EXPECT_EQ(integer(*first, "animation-index"), 2);  // the top button's own selected frame
    EXPECT_EQ(integer(*other, "animation-index"), 1);
    other->setSelected(false);
    other->setEnabled(false);
    EXPECT_EQ(integer(*other, "animation-index"), 4);
    EXPECT_EQ(colour(*other, "foreground-color"), 0x4C0A141Au);

    // The entry sits under PopupMenu.ControlPanelDropdown > Vector<Button>#list > Bar#widgets.
    // Both attributes are set to "false" so the entry is neither a separator nor a submenu.
    Node* menu = addNode(*root, u"PopupMenu", u"menu");
    menu->setStyleClass("ControlPanelDropdown");
    Node* list = addNode(*menu, u"Vector<Button>", u"list");
    Node* entries = addNode(*list, u"Bar", u"widgets");
    Node* entry = addNode(*entries, u"Button", u"entry");
    entry->setAttribute("isSeparator", u"false");
    entry->setAttribute("isSubMenu", u"false");
    EXPECT_EQ(colour(*entry, "foreground-color"), 0xE6102331u);
    EXPECT_EQ(colour(*entry, "background-color"), 0u);
    // The pointer over an entry: white on the selection colour (the older hover rule is out).
    GWD::test::TestPane pane;
    pane.setRootWidget(root, u"RootPanel");
    pane.setHoverWidget(entry);
    EXPECT_EQ(colour(*entry, "foreground-color"), 0xFFFFFFFFu);
    EXPECT_EQ(colour(*entry, "background-color"), 0xFF638499u);
    pane.setHoverWidget(nullptr);
    pane.setRootWidget(nullptr, u"");
}

}  // namespace
}  // namespace HV::Skin::test
