// State-dependent lookups: lists collected from the rules that fit a widget, looked up in its
// current states, with the kinds each list takes, alignment words, palettes and booleans.
#include "style_engine_support.h"

#include <style/panel_drawer.h>
#include <style/state_property.h>

#include <gwd/style_sheet_manager.h>

namespace HV::GWD::test {
namespace {

// A pane over the active sheet loaded with a text; a root panel with one button.
class LookupFixture : public ::testing::Test {
protected:
    // Loads the text into the manager's active sheet, then builds a fresh Panel root with a button
    // named "ok" and runs a full update so the styles and states are current; each call rebuilds
    // the tree, so a loop gets new widgets every pass.
    void load(const std::string& text) {
        ASSERT_TRUE(ManagerContainer::getStyleSheetManager()->activeSheet().loadText(text));
        root = makeNode(u"Panel");
        pane.setRootWidget(root, u"root");
        button = addNode(*root, u"Button", u"ok");
        pane.fullUpdate();
    }
    // Detaches the tree so that the pane no longer refers to it after the test.
    void TearDown() override { pane.setRootWidget(nullptr, u""); }

    TestPane pane;
    boost::shared_ptr<Node> root;
    Node* button = nullptr;
};

// The second argument of lookup is the fallback: a property that no rule gives returns 7
// unchanged.
TEST_F(LookupFixture, TheMostSpecificRuleWhoseStatesHoldWins) {
    load(
        "Button { background-color: #102030; }\n"
        "Button:over { background-color: #405060; }\n"
        "Button:selected { background-color: no; }\n");
    StateProperty<std::uint32_t> colours;
    collectColours(*button, "background-color", colours);
    ASSERT_EQ(colours.entries.size(), 3u);
    // A six-digit colour gains a full alpha byte, so #102030 becomes 0xFF102030.
    EXPECT_EQ(colours.lookup(*button, 7), 0xFF102030u);
    pane.setHoverWidget(button);
    EXPECT_EQ(colours.lookup(*button, 7), 0xFF405060u);
    pane.setHoverWidget(nullptr);
    button->setSelected(true);
    EXPECT_EQ(colours.lookup(*button, 7), 0u);  // "no" gives 0 whatever less specific rules say
    StateProperty<std::uint32_t> none;
    collectColours(*button, "foreground-color", none);
    EXPECT_EQ(none.lookup(*button, 7), 7u);
}

// A value with the px unit is refused, so hovering still finds only the plain 2.
TEST_F(LookupFixture, IntegerListsTakeNumbersWithoutUnit) {
    load(
        "Button:over { animation-index: 4px; }\n"
        "Button { animation-index: 2; dye-mask-animation-index: 2.6; frame: abc; }\n");
    StateProperty<std::int32_t> index;
    collectIntegers(*button, "animation-index", index);
    ASSERT_EQ(index.entries.size(), 1u);  // the "px" rule is skipped
    pane.setHoverWidget(button);
    EXPECT_EQ(index.lookup(*button, -1), 2);
    pane.setHoverWidget(nullptr);
    collectIntegers(*button, "dye-mask-animation-index", index);
    // The value 2.6 rounds to 3.
    EXPECT_EQ(index.lookup(*button, -1), 3);  // a fraction is rounded
    collectIntegers(*button, "frame", index);
    // Collecting into the same list first empties it, so "abc", which is no integer, leaves no
    // entries.
    EXPECT_TRUE(index.entries.empty());
}

// Each pair of words maps to a fixed set of flags: right with top gives 257, center with bottom
// gives 16, and an empty block, a number or the pairs shown all give the default 4096.
TEST_F(LookupFixture, AlignmentWordsBecomeTextFlags) {
    struct Case {
        const char* declarations;
        std::int32_t flags;
    };
    const Case cases[] = {
        {"", 4096},
        {"horizontal-alignment: right; vertical-alignment: top;", 257},
        {"horizontal-alignment: center; vertical-alignment: bottom;", 16},
        {"horizontal-alignment: middle; vertical-alignment: center;", 4096},
        {"horizontal-alignment: left; vertical-alignment: middle;", 4096},  // unknown vertical: centred
        {"horizontal-alignment: 3;", 4096},
    };
    for (const Case& c : cases) {
        load(std::string("Button { ") + c.declarations + " }");
        StateProperty<std::int32_t> horizontal;
        StateProperty<std::int32_t> vertical;
        collectAlignments(*button, "horizontal-alignment", horizontal, true);
        collectAlignments(*button, "vertical-alignment", vertical, false);
        EXPECT_EQ(lookupAlignment(horizontal, vertical, *button), c.flags) << c.declarations;
    }
}

// The button's palette number 2 picks the root's palette2-color0; "no" there gives 0, and a
// non-colour or missing entry falls back to the button's own #0000ff.
TEST_F(LookupFixture, PaletteColoursComeFromTheRootWidget) {
    struct Case {
        const char* rootRule;
        std::uint32_t colour;
    };
    const Case cases[] = {
        {"Panel { palette2-color0: #00ff00; }", 0xFF00FF00u},
        {"Panel { palette2-color0: no; }", 0u},
        {"Panel { palette2-color0: 5; }", 0xFF0000FFu},  // not a colour: the fallback
        {"", 0xFF0000FFu},
    };
    for (const Case& c : cases) {
        load(std::string(c.rootRule) +
             "\nButton { background-color: #0000ff; background-color-palette: 2; }");
        StateProperty<std::uint32_t> colours;
        StateProperty<std::int32_t> palettes;
        collectColours(*button, "background-color", colours);
        collectIntegers(*button, "background-color-palette", palettes);
        EXPECT_EQ(lookupColour(colours, palettes, *button), c.colour) << c.rootRule;
    }
}

// propertyAsBool returns null for anything it can't read as a truth value: unitless integers are
// true when nonzero, pixels, colours and floats give null, and only lowercase yes, true, no and
// false are read as words.
TEST(PropertyAsBool, BooleansNumbersAndWords) {
    using Value = StyleParseRecords::tPropertyValue;
    struct Case {
        Value value;
        int expected;  // -1 null, else 0 or 1
    };
    const Case cases[] = {
        {{true, Property::kBool}, 1},
        {{false, Property::kBool}, 0},
        {{std::int32_t{2}, Property::kNone}, 1},
        {{std::int32_t{0}, Property::kNone}, 0},
        {{std::uint32_t{5}, Property::kNone}, 1},
        {{std::int32_t{2}, Property::kPixels}, -1},
        {{std::string("yes"), Property::kString}, 1},
        {{std::string("true"), Property::kString}, 1},
        {{std::string("no"), Property::kString}, 0},
        {{std::string("false"), Property::kString}, 0},
        {{std::string("True"), Property::kString}, -1},
        {{std::uint32_t{0xFF000000}, Property::kColour}, -1},
        {{1.0f, Property::kNone}, -1},
    };
    for (const Case& c : cases) {
        const bool* result = propertyAsBool(c.value);
        const int got = result ? int(*result) : -1;
        // The unit is printed so that a failing case can be told apart.
        EXPECT_EQ(got, c.expected) << c.value.unit;
    }
}

}  // namespace
}  // namespace HV::GWD::test
