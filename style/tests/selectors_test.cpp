// The selector records a block hands over: subject, ancestors nearest first with their relation,
// attribute tests, state conditions, source and line; names interned.
#include "style_test_support.h"

#include <gwd/name_registry.h>

#include <gtest/gtest.h>

namespace HV::GWD::test {
namespace {

using Records = StyleParseRecords;

// Parses the text with a parser that has no resources and flattens the selectors of every style
// block, in order, into one list, so a test can index across comma lists and blocks alike.
std::vector<Records::tSelector> selectorsOf(const std::string& text) {
    ErrorLog log;
    StyleParser2 parser(nullptr);
    parser.processString(text);
    std::vector<Records::tSelector> selectors;
    for (const auto& style : parser.styles())
        selectors.insert(selectors.end(), style.selectors.begin(), style.selectors.end());
    return selectors;
}

// The state slot that puts no condition; a state word sets its slot to 1 and a "!" prefix sets it
// to 0.
constexpr auto E = Records::kStateEither;

// The subject is the rightmost compound; "::" marks both ancestors immediate, and the source falls
// back to the processString name because the text came from no file.
TEST(StyleSelectors, DropDownMenuChain) {
    const auto selectors =
        selectorsOf("Vector<Button>::Bar#widgets::Button[isSeparator=false][isSubMenu=false]:over { a: b; }");
    ASSERT_EQ(selectors.size(), 1u);
    const auto& s = selectors[0];
    EXPECT_EQ(s.subject.type, internWideName(u"Button"));
    EXPECT_EQ(s.subject.styleClass, emptyName());
    EXPECT_EQ(s.subject.id, emptyWideName());
    const Records::tAttributeTests tests = {{"isSeparator", {{AttibuteSelector::kEquals, u"false"}}},
                                            {"isSubMenu", {{AttibuteSelector::kEquals, u"false"}}}};
    EXPECT_EQ(s.subject.attributeTests, tests);
    // The slots run enabled, selected, down, over, and then the three of focus, input and dormant,
    // so ":over" sets only index 3.
    EXPECT_EQ(s.states, (std::array<std::int32_t, 7>{E, E, E, 1, E, E, E}));
    ASSERT_EQ(s.ancestors.size(), 2u);
    EXPECT_EQ(s.ancestors[0].type, internWideName(u"Bar"));
    EXPECT_EQ(s.ancestors[0].id, internWideName(u"widgets"));
    EXPECT_TRUE(s.ancestors[0].immediate);
    EXPECT_EQ(s.ancestors[1].type, internWideName(u"Vector<Button>"));
    EXPECT_TRUE(s.ancestors[1].immediate);
    EXPECT_EQ(s.source, internName("(StyleParser2::processString)"));
}

// Whitespace around "::" and a newline between compounds act as ordinary separators here.
TEST(StyleSelectors, RelationsBelongToTheSelectorOnTheirRight) {
    const auto selectors = selectorsOf("A B :: C\n  D { a: b; }");
    ASSERT_EQ(selectors.size(), 1u);
    const auto& ancestors = selectors[0].ancestors;
    ASSERT_EQ(ancestors.size(), 3u);
    // Nearest first: C (D hangs on it by whitespace), B (C hangs on it by "::"), A.
    EXPECT_EQ(*ancestors[0].type, u"C");
    // An ancestor's immediate flag says that the selector to its right must be its direct child,
    // so C is false because D follows it after whitespace, and B is true because "::" joins it to
    // C.
    EXPECT_FALSE(ancestors[0].immediate);
    EXPECT_EQ(*ancestors[1].type, u"B");
    EXPECT_TRUE(ancestors[1].immediate);
    EXPECT_EQ(*ancestors[2].type, u"A");
    EXPECT_FALSE(ancestors[2].immediate);
}

// When a state repeats, the later one wins, so ":down:!down" leaves slot 2 at 0.
TEST(StyleSelectors, StateTests) {
    struct Case {
        const char* selector;
        std::array<std::int32_t, 7> states;
    };
    const Case cases[] = {
        {"Button.btnChannelSetup:selected:!enabled", {0, 1, E, E, E, E, E}},
        {"A:hover", {E, E, E, E, E, E, E}},
        {"A:down:!down", {E, E, 0, E, E, E, E}},
        {"A:focus:input:dormant", {E, E, E, E, 1, 1, 1}},
        {"A:Over", {E, E, E, E, E, E, E}},  // names are case-sensitive
        // State tests left of the subject are dropped.
        {"A:over B", {E, E, E, E, E, E, E}},
    };
    // "hover" and "Over" are not state names, so they leave every slot at E, as do states written
    // on an ancestor compound.
    for (const Case& c : cases) {
        const auto selectors = selectorsOf(std::string(c.selector) + " { a: b; }");
        ASSERT_EQ(selectors.size(), 1u) << c.selector;
        EXPECT_EQ(selectors[0].states, c.states) << c.selector;
    }
}

// Tests belong to the compound they follow, so B gets only m and A's tests go to ancestor 0;
// within a name the tests are keyed by operator.
TEST(StyleSelectors, AttributeTestsByNameAndComparison) {
    const auto selectors = selectorsOf("A[k=x][k=y][k!=z][j^=p][j$=q][j*=r] B[m=n] { a: b; }");
    ASSERT_EQ(selectors.size(), 1u);
    const Records::tAttributeTests subject = {{"m", {{AttibuteSelector::kEquals, u"n"}}}};
    EXPECT_EQ(selectors[0].subject.attributeTests, subject);
    // The second "=" on k replaces the first, so x is lost and y is kept, while operators that
    // differ sit side by side.
    const Records::tAttributeTests ancestor = {
        {"k", {{AttibuteSelector::kEquals, u"y"}, {AttibuteSelector::kNotEquals, u"z"}}},
        {"j",
         {{AttibuteSelector::kBeginsWith, u"p"},
          {AttibuteSelector::kEndsWith, u"q"},
          {AttibuteSelector::kContains, u"r"}}}};
    ASSERT_EQ(selectors[0].ancestors.size(), 1u);
    EXPECT_EQ(selectors[0].ancestors[0].attributeTests, ancestor);
}

// Five comma-separated selectors come back in their written order.
TEST(StyleSelectors, TypesClassesAndIds) {
    const auto selectors =
        selectorsOf("*, *<Button>, tree<Bar>.c#i, Label#labelInfoIcon[ icon=error ], X. { a: b; }");
    ASSERT_EQ(selectors.size(), 5u);
    // '*' gives the empty type, which typeMatches treats as matching any class.
    EXPECT_EQ(selectors[0].subject.type, emptyWideName());
    EXPECT_EQ(selectors[1].subject.type, emptyWideName());  // a template argument after '*' is dropped
    EXPECT_EQ(*selectors[2].subject.type, u"tree<Bar>");
    EXPECT_EQ(selectors[2].subject.styleClass, internName("c"));
    EXPECT_EQ(selectors[2].subject.id, internWideName(u"i"));
    // Spaces inside the brackets are ignored, and a trailing "." with no name leaves the class
    // empty.
    EXPECT_EQ(selectors[3].subject.id, internWideName(u"labelInfoIcon"));
    EXPECT_EQ(selectors[3].subject.attributeTests.at("icon").at(AttibuteSelector::kEquals), u"error");
    EXPECT_EQ(selectors[4].subject.styleClass, emptyName());
}

// Two comma-separated selectors share one block, while the empty block is dropped together with
// its selector and logs no message.
TEST(StyleSelectors, BlocksWithoutDeclarationsAreDropped) {
    ErrorLog log;
    StyleParser2 parser(nullptr);
    parser.processString(
        "Bar.ControlPanel,\nChannelSetupPanel.ControlPanel { a: b; }\nEmpty { }\nNext { c: d; }");
    ASSERT_EQ(parser.styles().size(), 2u);
    EXPECT_EQ(parser.styles()[0].selectors.size(), 2u);
    EXPECT_EQ(parser.styles()[1].selectors.size(), 1u);  // Empty's selector went with its block
    EXPECT_TRUE(log.messages.empty());
}

TEST(StyleSelectors, EverySelectorCarriesTheBlocksStartLine) {
    const auto selectors = selectorsOf("\n\nA,\nB { a: b; }");
    ASSERT_EQ(selectors.size(), 2u);
    EXPECT_EQ(selectors[0].line, 3);
    EXPECT_EQ(selectors[1].line, 3);
}

}  // namespace
}  // namespace HV::GWD::test
