// Selector matching against widget trees: types with template arguments, ancestor chains with
// "::" and whitespace, attribute tests through the widget's own map and the getters, states.
#include "style_engine_support.h"

#include <gwd/name_registry.h>

namespace HV::GWD::test {
namespace {

// The one rule a one-selector sheet compiles for property "v".
class OneRule {
public:
    explicit OneRule(const std::string& selector) : sheet_(compiledSheet(selector + " { v: 1; }", nullptr)) {
        const auto& rules = sheet_->rules(internName("v"));
        EXPECT_EQ(rules.size(), 1u) << selector;
        rule_ = rules.empty() ? nullptr : &rules[0];
    }
    bool structure(const Widget& widget) const { return rule_ && rule_->selectorMatches(widget); }
    bool withAttributes(const Widget& widget) const { return rule_ && rule_->matches(widget, false); }
    bool withStates(const Widget& widget) const { return rule_ && rule_->matches(widget, true); }

private:
    std::unique_ptr<CompiledStyleSheet> sheet_;
    const StyleRule* rule_ = nullptr;
};

TEST(SelectorMatching, TypesAndTemplatePrefixes) {
    EXPECT_TRUE(StyleRule::typeMatches(u"", u"Anything"));
    EXPECT_TRUE(StyleRule::typeMatches(u"Vector", u"Vector<Button>"));
    EXPECT_TRUE(StyleRule::typeMatches(u"Vector<Button>", u"Vector<Button>"));
    EXPECT_FALSE(StyleRule::typeMatches(u"Vector<Button>", u"Vector"));
    EXPECT_FALSE(StyleRule::typeMatches(u"Vec", u"Vector<Button>"));
    EXPECT_FALSE(StyleRule::typeMatches(u"Button", u"ButtonMenu"));
    const auto label = makeNode(u"Label");
    EXPECT_TRUE(OneRule("*").withStates(*label));
}

TEST(SelectorMatching, ImmediateParentAndAnyAncestor) {
    // Scrollbar > Button > Button
    const auto scrollbar = makeNode(u"Scrollbar");
    Node* direct = addNode(*scrollbar, u"Button");
    Node* deeper = addNode(*direct, u"Button");
    const OneRule child("Scrollbar::Button");
    EXPECT_TRUE(child.structure(*direct));
    EXPECT_FALSE(child.structure(*deeper));
    EXPECT_TRUE(OneRule("Scrollbar Button").structure(*deeper));

    // A > B1 > B2 > C: "A::B C" fits through the retry one level higher.
    const auto a = makeNode(u"A");
    Node* b1 = addNode(*a, u"B");
    Node* b2 = addNode(*b1, u"B");
    Node* c = addNode(*b2, u"C");
    EXPECT_TRUE(OneRule("A::B C").structure(*c));
    EXPECT_FALSE(OneRule("A::B::C").structure(*c));

    // B > Y > C: "B::C" has no retry.
    const auto b = makeNode(u"B");
    Node* y = addNode(*b, u"Y");
    Node* c2 = addNode(*y, u"C");
    EXPECT_FALSE(OneRule("B::C").structure(*c2));
    EXPECT_TRUE(OneRule("B C").structure(*c2));
    EXPECT_FALSE(OneRule("Z C").structure(*c2));  // runs out of parents
}

TEST(SelectorMatching, IdsAndClassesComparedAsInternedNames) {
    const auto root = makeNode(u"Bar");
    Node* ok = addNode(*root, u"Button", u"ok");
    ok->setStyleClass("ControlPanelButton");
    EXPECT_TRUE(OneRule("Button.ControlPanelButton#ok").structure(*ok));
    EXPECT_FALSE(OneRule("Button#cancel").structure(*ok));
    EXPECT_FALSE(OneRule("Button.Other").structure(*ok));
    EXPECT_FALSE(OneRule("Bar#main Button").structure(*ok));  // the root was never named
}

TEST(SelectorMatching, AttributeOperatorsOnStringsAndBooleans) {
    struct Case {
        const char* selector;
        bool onButton;  // own attribute "icon" = "error-big"
    };
    const Case cases[] = {
        {"*[icon=error-big]", true},   {"*[icon=error]", false},        {"*[icon^=error]", true},
        {"*[icon^=big]", false},       {"*[icon$=big]", true},          {"*[icon$=error]", false},
        {"*[icon*=or-b]", true},       {"*[icon*=xyz]", false},         {"*[icon!=warning]", true},
        {"*[icon!=error-big]", false}, {"*[missing=x]", false},         {"*[icon^=error][icon$=big]", true},
        {"*[getClass=Button]", true},  {"*[getClass=Label]", false},    {"*[getId^=o]", true},
        {"*[getStyle=Panel]", true},   {"*[isHorizontal=true]", false},
    };
    const auto root = makeNode(u"Bar");
    Node* button = addNode(*root, u"Button", u"ok");
    button->setStyleClass("Panel");
    button->setAttribute("icon", u"error-big");
    for (const Case& c : cases) {
        const OneRule rule(c.selector);
        EXPECT_EQ(rule.withAttributes(*button), c.onButton) << c.selector;
        EXPECT_TRUE(rule.structure(*button)) << c.selector;  // attributes are not structure
    }
    // The widget's own map takes precedence over a getter of the same name.
    button->setAttribute("getStyle", u"Own");
    EXPECT_FALSE(OneRule("*[getStyle=Panel]").withAttributes(*button));
    EXPECT_TRUE(OneRule("*[getStyle=Own]").withAttributes(*button));
}

TEST(SelectorMatching, BooleanAttributesAndOwnStringFlags) {
    const auto root = makeNode(u"Panel");
    Node* horizontal = addNode(*root, u"Bar");
    horizontal->horizontal = true;
    Node* vertical = addNode(*root, u"Bar");
    vertical->horizontal = false;
    Node* label = addNode(*root, u"Label");
    const OneRule isTrue("*[isHorizontal=true]");
    const OneRule isYes("*[isHorizontal=yes]");
    const OneRule isFalse("*[isHorizontal=false]");
    EXPECT_TRUE(isTrue.withAttributes(*horizontal));
    EXPECT_TRUE(isYes.withAttributes(*horizontal));
    EXPECT_FALSE(isFalse.withAttributes(*horizontal));
    EXPECT_TRUE(isFalse.withAttributes(*vertical));
    for (const OneRule* rule : {&isTrue, &isYes, &isFalse}) EXPECT_FALSE(rule->withAttributes(*label));
    // An own attribute is a string: "yes" is not "true".
    label->setAttribute("isTopButton", u"true");
    EXPECT_TRUE(OneRule("*[isTopButton=true]").withAttributes(*label));
    EXPECT_FALSE(OneRule("*[isTopButton=yes]").withAttributes(*label));
    // Ancestors' attributes count too.
    root->setAttribute("mode", u"dark");
    EXPECT_TRUE(OneRule("Panel[mode=dark] Label").withAttributes(*label));
    EXPECT_FALSE(OneRule("Panel[mode=light] Label").withAttributes(*label));
    EXPECT_TRUE(OneRule("Panel[mode=light] Label").structure(*label));
}

TEST(SelectorMatching, StateConditions) {
    TestPane pane;
    const auto root = makeNode(u"Panel");
    pane.setRootWidget(root, u"root");
    Node* button = addNode(*root, u"Button");
    pane.fullUpdate();
    const OneRule disabled("Button:!enabled");
    const OneRule over("Button:over");
    const OneRule unknown("Button:sleepy");
    EXPECT_FALSE(disabled.withStates(*button));
    EXPECT_TRUE(disabled.withAttributes(*button));  // states not asked
    EXPECT_TRUE(unknown.withStates(*button));       // an unknown state puts no condition
    root->setEnabled(false);
    pane.fullUpdate();
    EXPECT_TRUE(button->hasFlags(WidgetFlag::kEnabled));
    EXPECT_TRUE(disabled.withStates(*button));  // its own flag is set, its parent's is not
    EXPECT_FALSE(over.withStates(*button));
    pane.setHoverWidget(button);
    EXPECT_TRUE(over.withStates(*button));
    pane.setHoverWidget(nullptr);
}

}  // namespace
}  // namespace HV::GWD::test
