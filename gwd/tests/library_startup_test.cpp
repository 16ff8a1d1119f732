// Start-up and shutdown of the library, the style-sheet manager and the help-manager base.
#include "gwd_test_support.h"
#include "tree_builders.h"

#include <gwd/help_manager.h>
#include <gwd/manager_container.h>

namespace HV::GWD::test {
namespace {

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

// Each EXPECT_EXIT runs in a child process, so terminating and restarting there leaves this
// process's library alone. A mismatched version or build word must exit with code 1 and print text
// matching the pattern, where a doubled backslash matches one literal backslash.
TEST(LibraryStartupDeathTest, VersionMismatchesAndASecondStartAreAssertions) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    struct Case {
        std::uint32_t version;
        std::uint32_t build;
        const char* expected;
    };
    const Case cases[] = {
        {0x00010001, 0x000F0002, "src\\\\Init_GWD:104"},
        {0x00010001, 0x000F0003, "src\\\\Init_GWD:104"},
        {0x00010000, 0x000F0003, "src\\\\Init_GWD:107"},
        {0x00010000, 0x00100002, "src\\\\Init_GWD:110"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EXIT(
            {
                terminate();
                initialize(c.version, c.build);
            },
            ::testing::ExitedWithCode(1), c.expected);
    }
    // The global environment has already started the library, so a second initialize with the
    // right words must also exit with code 1, at a different site.
    EXPECT_EXIT(initialize(kLibraryVersion, kBuildWord), ::testing::ExitedWithCode(1), "src\\\\Init_GWD:53");
}

// This runs in the test process itself and stops the library the environment started. A restart
// with these words succeeds, with no sheet name active and a single built-in sheet text.
TEST(LibraryStartup, StopsAndStartsAgainWithABuiltInSheet) {
    ASSERT_TRUE(isInitialized());
    terminate();
    EXPECT_FALSE(isInitialized());
    EXPECT_EQ(ManagerContainer::getStyleSheetManager(), nullptr);
    EXPECT_TRUE(initialize(0x00010000, 0x000F0002));
    StyleSheetManager* manager = ManagerContainer::getStyleSheetManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->activeName(), "");
    ASSERT_EQ(FakeStyleSheet::active().texts.size(), 1u);
    const std::string& builtIn = FakeStyleSheet::active().texts[0];
    // Each rule must occur as a substring of the built-in sheet text.
    for (const char* rule :
         {"background-color: rgb(192, 192, 192)", "background-border-color: rgb(128, 128, 128)",
          "foreground-color: rgb(0, 0, 0)", "*:down {\n  background-color: rgb(176, 176, 176)",
          "*:over {\n  background-color: rgb(208, 208, 208)", "Bar {\n  background-color: rgb(32, 32, 32)"})
        EXPECT_NE(builtIn.find(rule), std::string::npos) << rule;
}

// Stopping under a live widget or pane (a leak in the ASIO driver's settings dialog, say) reports
// it and goes on: the host's process keeps running, the widget keeps working on the resources
// left in place, and the library can start again.
TEST(LibraryStartupDeathTest, StoppingWithLiveWidgetsReportsAndGoesOn) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // All of this runs in the child. Exit codes 3 and 4 tell the two failures apart from success,
    // and std::_Exit skips destructors and atexit handlers, so the code the parent sees is exactly
    // the one chosen. The pattern needs the leak report before "still running", with (.|\n)*
    // crossing newlines.
    EXPECT_EXIT(
        {
            auto widget = makeWidget();
            widget->setSize({10, 10});
            {
                HeadlessHost host;
                terminate();
            }
            if (isInitialized()) std::_Exit(3);
            widget->setSize({20, 30});
            widget->invalidate();
            widget.reset();
            if (!initialize(kLibraryVersion, kBuildWord)) std::_Exit(4);
            std::fprintf(stderr, "still running\n");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "widgets or panes are still alive(.|\n)*still running");
}

// The second load of the same name is not passed on to the sheet, so only one load is recorded.
TEST(StyleSheetManager, LoadsANameOnceAndKeepsItEvenWhenTheLoadFails) {
    StyleSheetManager& manager = *ManagerContainer::getStyleSheetManager();
    FakeStyleSheet& sheet = FakeStyleSheet::active();
    sheet.loads.clear();
    manager.loadStyleSheet("DefaultStyles.txt");
    manager.loadStyleSheet("DefaultStyles.txt");
    EXPECT_EQ(sheet.loads, std::vector<std::string>{"DefaultStyles.txt"});
    EXPECT_EQ(manager.activeName(), "DefaultStyles.txt");
    manager.loadStyleSheet("");
}

// Setting the root runs the first update, which applies the style and creates the panel style.
// `raw` is kept only for comparison after the widget is gone: once the host drops it and the last
// shared pointer is reset, the manager must have no panel style for it, and the sheet must list it
// as dropped.
TEST(StyleSheetManager, PanelStylesAreMadeByStyleApplicationAndDroppedWithTheWidget) {
    StyleSheetManager& manager = *ManagerContainer::getStyleSheetManager();
    HeadlessHost host;
    auto root = makeWidget("root");
    host.setRootWidget(root, u"root");
    const Widget* raw = root.get();
    EXPECT_TRUE(manager.hasPanelStyle(raw)) << "the first update applied the style";
    FakeStyleSheet::active().dropped.clear();
    host.setRootWidget(nullptr, u"");
    root.reset();
    EXPECT_FALSE(manager.hasPanelStyle(raw));
    EXPECT_NE(
        std::find(FakeStyleSheet::active().dropped.begin(), FakeStyleSheet::active().dropped.end(), raw),
        FakeStyleSheet::active().dropped.end());
}

// Records show and hide calls instead of displaying anything, so the test can inspect what
// pointerMoved decided.
class RecordingHelp : public HelpManager {
public:
    void show(Widget* widget, const std::u16string& text) override { shown.emplace_back(widget, text); }
    void hide() override { ++hidden; }
    std::vector<std::pair<Widget*, std::u16string>> shown;
    int hidden = 0;
};

// Starting from the hovered widget, pointerMoved looks for the nearest widget with a help id that
// has a text. Over the label at (5,5), the panel's id 7 gives one show for the label. The three
// hides come from (60,60), which lies outside the panel's 50x50 clip, from id 8, which has no
// text, and from the root, which has no id.
TEST(HelpManager, ShowsTheNearestHelpTextForTheHoveredWidgetElseHides) {
    HeadlessHost host;
    auto root = makeWidget("root");
    auto [panel] = addChildren(*root, {{"panel", {0, 0}, {50, 50}}});
    auto [label] = addChildren(*panel, {{"label", {0, 0}, {20, 20}}});
    showInPane(host, root, 100, 100);
    RecordingHelp help;
    help.helpTexts[7] = u"seven";
    panel->helpId = 7;
    help.pointerMoved(label.get(), {5, 5});
    ASSERT_EQ(help.shown.size(), 1u);
    EXPECT_EQ(help.shown[0].first, label.get()) << "the hovered widget, not the one with the id";
    EXPECT_EQ(help.shown[0].second, u"seven");
    help.pointerMoved(label.get(), {60, 60});  // outside the panel's clip
    panel->helpId = 8;                         // no text for it
    help.pointerMoved(label.get(), {5, 5});
    help.pointerMoved(root.get(), {5, 5});  // no id up the chain
    EXPECT_EQ(help.hidden, 3);
    EXPECT_EQ(help.shown.size(), 1u);
}

}  // namespace
}  // namespace HV::GWD::test
