// Text widgets fitted to their text with the linked default font: margins, line counts and limits.
#include <gwd/button.h>
#include <gwd/text_panel.h>

#include "gwd_test_support.h"

namespace HV::GWD::test {
namespace {

class LabelFit : public ::testing::Test {
protected:
    void SetUp() override {
        host.create(400, 300);
        host.setRootWidget(root, u"root");
        font = ManagerContainer::instance()->getFont(ManagerContainer::getDefaultFont());
        ASSERT_NE(font, nullptr);
        ASSERT_TRUE(font->isLoaded());
    }
    void TearDown() override { host.setRootWidget(nullptr, u""); }

    boost::shared_ptr<Label> addLabel() {
        auto label = boost::make_shared<Label>();
        root->addChild(label, u"label");
        label->autoFit = true;
        label->setMargin(2, 2, 2, 2);
        return label;
    }
    int advances(const std::u16string& text) const {
        return font->measureWidth(text.data(), static_cast<int>(text.size()));
    }

    ProgramModule module;
    HeadlessHost host;
    boost::shared_ptr<TestWidget> root = makeWidget("root");
    const UIA::Font* font = nullptr;
};

TEST_F(LabelFit, SizeFollowsLinesMarginsAndLimits) {
    const int line = font->getHeight();
    struct Case {
        const char* what;
        std::u16string text;
        WidgetSize max;
        WidgetSize expected;
    };
    const std::vector<Case> cases = {
        {"two lines", u"a\nbc", {}, {4 + advances(u"bc"), 4 + 2 * line}},
        {"empty", u"", {}, {4, 4 + line}},
        {"ending in a newline", u"ab\n", {}, {4 + advances(u"ab"), 4 + 2 * line}},
        {"width limited", u"a rather long caption", {30, 0}, {30, 4 + line}},
    };
    for (const Case& c : cases) {
        auto label = addLabel();
        label->setMaxSize(c.max);
        label->setText(c.text);
        EXPECT_EQ(label->size(), c.expected) << c.what;
        root->removeChild(label);
    }
}

TEST_F(LabelFit, SameTextDoesNotRepaintButStillFits) {
    auto label = addLabel();
    label->setText(u"abc");
    host.tick();
    host.tick();
    label->setText(u"abc");
    EXPECT_EQ(label->repaintFlags(), 0u);
    label->setSize({1, 1});
    label->setText(u"abc");
    EXPECT_EQ(label->size(), (WidgetSize{4 + advances(u"abc"), 4 + font->getHeight()}));
    label->setText(u"abcd");
    EXPECT_NE(label->repaintFlags(), 0u);
}

TEST_F(LabelFit, NothingHappensWithoutFittingOrOutsideAPane) {
    auto loose = boost::make_shared<Label>();
    loose->autoFit = true;
    loose->setText(u"abc");
    EXPECT_EQ(loose->size(), (WidgetSize{}));
    auto fixed = addLabel();
    fixed->autoFit = false;
    fixed->setSize({7, 7});
    fixed->setText(u"abc");
    EXPECT_EQ(fixed->size(), (WidgetSize{7, 7}));
}

// A button sets its style class before its text, so the class's size reset comes before the fit.
TEST_F(LabelFit, AButtonFitsItsTextAfterItsStyleClass) {
    auto button = boost::make_shared<Button>();
    root->addChild(button, u"button");
    button->autoFit = true;
    button->setMargin(3, 3, 3, 3);
    button->init(u"Save", "Tab");
    EXPECT_EQ(*button->getStyle(), "Tab");
    EXPECT_TRUE(button->hasFlags(WidgetFlag::kHoverTracking));
    EXPECT_EQ(button->size(), (WidgetSize{6 + advances(u"Save"), 6 + font->getHeight()}));
}

TEST(TextMeasure, CountsLinesWithoutAFont) {
    EXPECT_EQ(measureText(u"", nullptr).lineCount, 1);
    EXPECT_EQ(measureText(u"a\n\nb\n", nullptr).lineCount, 4);
    EXPECT_EQ(measureText(u"abc", nullptr).widestLine, 0);
}

}  // namespace
}  // namespace HV::GWD::test
