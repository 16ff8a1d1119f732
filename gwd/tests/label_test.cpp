// Text widgets fitted to their text with the linked default font: margins, line counts and limits,
// and texts broken into lines of whole words.
#include <gwd/button.h>
#include <gwd/text_panel.h>
#include <gwd/text_wrapping.h>

#include "gwd_test_support.h"

#include <algorithm>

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

// Lines broken at spaces to a width: the longest head of words that fits, the text's own breaks
// kept, a word wider than the width whole on its own line, and no word or two alone on a last
// line when the same number of lines can share them.
TEST_F(LabelFit, WrappingBreaksAtTheLastSpaceThatFits) {
    const int ab = advances(u"aa bb");
    struct Case {
        const char* what;
        std::u16string text;
        int width;
        std::u16string expected;
    };
    const std::vector<Case> cases = {
        {"fits", u"aa bb cc", advances(u"aa bb cc"), u"aa bb cc"},
        {"one pixel short", u"aa bb cc", advances(u"aa bb cc") - 1, u"aa bb\ncc"},
        {"three lines", u"aa bb cc dd ee", ab, u"aa bb\ncc dd\nee"},
        {"own breaks kept", u"aa bb cc\ndd", ab, u"aa bb\ncc\ndd"},
        {"a word too wide", u"a verylongword b", advances(u"a b"), u"a\nverylongword\nb"},
        {"no space at all", u"verylongword", 5, u"verylongword"},
        {"runs of spaces go at a break", u"aa   bb", advances(u"aa "), u"aa\nbb"},
        {"no word left alone on a last line", u"aa aa aa aa aa", advances(u"aa aa aa aa"),
         u"aa aa aa\naa aa"},
        {"nor on a paragraph's last line", u"aa aa aa aa aa\naa", advances(u"aa aa aa aa"),
         u"aa aa aa\naa aa\naa"},
        {"empty", u"", 10, u""},
    };
    for (const Case& c : cases) EXPECT_EQ(wrapText(c.text, *font, c.width), c.expected) << c.what;

    // In a box: the text's own breaks stay while the lines fit its height, and give way when not.
    const int line = font->getHeight();
    const int twoWords = advances(u"aa aa");
    EXPECT_EQ(wrapTextInBox(u"aa aa aa\naa", *font, twoWords, 3 * line), u"aa aa\naa\naa");
    EXPECT_EQ(wrapTextInBox(u"aa aa aa\naa", *font, twoWords, 3 * line - 1), u"aa aa\naa aa");
}

// A wrapping label draws its text in whole-word lines that fit inside its margins; the text it
// holds stays the one it was given.
TEST_F(LabelFit, AWrappingLabelDrawsLinesThatFitItsWidth) {
    auto label = addLabel();
    label->autoFit = false;
    const std::u16string text =
        u"Audio dropouts have been detected. This computer can not process all audio.";
    label->setText(text);
    label->setSize({4 + advances(u"Audio dropouts have been"), 60});
    EXPECT_EQ(label->drawnText(), text) << "without wordWrap";
    label->wordWrap = true;
    const std::u16string drawn = label->drawnText();
    EXPECT_EQ(label->text, text);
    const TextExtent extent = measureText(drawn, font);
    EXPECT_LE(extent.widestLine, label->size().width - 4);
    EXPECT_GE(extent.lineCount, 3);
    EXPECT_EQ(drawn.substr(0, drawn.find(u'\n')), u"Audio dropouts have been");
    std::u16string joined = drawn;
    std::replace(joined.begin(), joined.end(), u'\n', u' ');
    EXPECT_EQ(joined, text);
}

TEST(TextMeasure, CountsLinesWithoutAFont) {
    EXPECT_EQ(measureText(u"", nullptr).lineCount, 1);
    EXPECT_EQ(measureText(u"a\n\nb\n", nullptr).lineCount, 4);
    EXPECT_EQ(measureText(u"abc", nullptr).widestLine, 0);
}

}  // namespace
}  // namespace HV::GWD::test
