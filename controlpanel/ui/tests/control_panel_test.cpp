// The root panel without an interface: its tree, the tabs and the info bar that moves with them,
// the message filter, the start tab and the about panel.
#include "panel_fixture.h"

#include "info_messages.h"

#include <gwd/widget_flags.h>

namespace cpltest {
namespace {

using HV::GWD::WidgetFlag::kDisplayed;
using HV::GWD::WidgetFlag::kSelected;

// Every test here builds the root panel on an AudioInterfaceDevice that is never started, so no
// interface is ever present.
class PanelTree : public ::testing::Test, protected PanelFixture {
protected:
    void SetUp() override { build(&device); }
    void TearDown() override { tearDown(); }

    AudioInterfaceDevice device;  // never started: no interface
};

TEST_F(PanelTree, WithoutAnInterfaceTheBarSaysSoAtOnce) {
    EXPECT_EQ(shownMessage(), kInfoNoDevice);
    EXPECT_EQ(shownLevel(), kLevelError);
    // The shown text must have no unfilled %1% placeholder left in it.
    EXPECT_EQ(panel->infoBar->labelInfoMessage->text.find(u"%1%"), std::u16string::npos);
    EXPECT_FALSE(panel->isConnected());
    EXPECT_FALSE(panel->isDeviceConnected());
    // Without a device object at all the same.
    auto bare = boost::make_shared<ControlPanel>(nullptr, nullptr);
    EXPECT_EQ(bare->infoBar->shownMessage(), kInfoNoDevice);
}

// The buttons run Audio Settings, Channel Setup, Diagnostics, while the pages run Audio Settings,
// Diagnostics, Channel Setup. An eTab value is the page's stack index, so kDiagnosticsTab is 1 and
// kChannelSetupTab is 2.
TEST_F(PanelTree, TabButtonsAreOrderedApartFromThePagesAndEachSelectsItsOwn) {
    const auto& buttons = panel->buttonPanel->children();
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(*buttons[0]->getId(), u"btnAudioSettings");
    EXPECT_EQ(*buttons[1]->getId(), u"btnChannelSetup");
    EXPECT_EQ(*buttons[2]->getId(), u"btnDiagnostics");
    EXPECT_EQ(*panel->tabStack->getChild(0)->getId(), u"AudioSettingsTab");
    EXPECT_EQ(*panel->tabStack->getChild(1)->getId(), u"DiagnosticsTab");
    EXPECT_EQ(*panel->tabStack->getChild(2)->getId(), u"ChannelSetupTab");

    struct Case {
        HV::GWD::Button* button;
        ControlPanel::eTab tab;
    };
    const Case cases[] = {{panel->btnDiagnostics.get(), ControlPanel::kDiagnosticsTab},
                          {panel->btnChannelSetup.get(), ControlPanel::kChannelSetupTab},
                          {panel->btnAudioSettings.get(), ControlPanel::kAudioSettingsTab}};
    // The cases are clicked in an order that makes every click move away from a different tab.
    for (const Case& c : cases) {
        click(*c.button);
        EXPECT_EQ(panel->currentTab(), c.tab);
        EXPECT_EQ(panel->tabStack->currentIndex, c.tab);
        // The info bar is the last child, "barInfo", of the shown page only.
        for (std::size_t page = 0; page < 3; ++page) {
            const auto tab = panel->tabStack->getChild(page);
            const bool shown = static_cast<int>(page) == c.tab;
            EXPECT_EQ(tab->hasFlags(kDisplayed), shown);
            // On each switch the info bar is moved into the shown page as its last child, and no
            // other page may keep it.
            EXPECT_EQ(tab->getChild(tab->childCount() - 1) == panel->infoBar, shown) << page;
        }
        EXPECT_EQ(*panel->infoBar->getId(), u"barInfo");
        // Only the clicked tab's button may carry the selected flag.
        for (const Case& other : cases) EXPECT_EQ(other.button->hasFlags(kSelected), other.tab == c.tab);
    }
}

// Each case clears first, shows the starting message, then offers a second one. An error holds
// against a hint, an Ok or a lock, and gives way only to another error. The unlocked message
// replaces a hint.
TEST_F(PanelTree, TheFilterKeepsErrorsUntilAnotherErrorOrAClear) {
    struct Case {
        const char* what;
        std::int32_t fromLevel, fromId;
        std::int32_t level, id;
        bool shown;
    };
    const Case cases[] = {
        {"ok over ok", kLevelOk, kInfoConnected, kLevelHint, kInfoProcessBufferAdapted, true},
        {"hint over drop-outs", kLevelError, kInfoDropoutsRaiseBuffer, kLevelHint, kInfoChannelSetupCurrent,
         false},
        {"ok over drop-outs", kLevelError, kInfoDropoutsRaiseBuffer, kLevelOk, kInfoConnected, false},
        {"error over error", kLevelError, kInfoDropoutsRaiseBuffer, kLevelError, kInfoUsbDataErrors, true},
        {"lock over panic", kLevelError, kInfoPanic, kLevelLocked, kInfoStartupLocked, false},
        {"error over panic", kLevelError, kInfoPanic, kLevelError, kInfoLatencyRaiseBuffer, true},
        {"unlocked over hint", kLevelHint, kInfoChannelSetupCurrent, kLevelUnlocked, kInfoStartupUnlocked,
         true},
    };
    for (const Case& c : cases) {
        panel->clearInfo();
        panel->showInfo(c.fromLevel, c.fromId, false);
        ASSERT_EQ(shownMessage(), c.fromId) << c.what;
        panel->showInfo(c.level, c.id, false);
        EXPECT_EQ(shownMessage(), c.shown ? c.id : c.fromId) << c.what;
        // The bar and the panel's own record of the message must agree.
        EXPECT_EQ(panel->infoMessage(), c.shown ? c.id : c.fromId) << c.what;
    }
    // clearInfo passes the filter; a held message comes back to it after the hold.
    panel->showInfo(kLevelError, kInfoDropoutsRaiseBuffer, false);
    panel->clearInfo();
    EXPECT_EQ(shownMessage(), kInfoConnected);
    // Passing true as the third argument puts the bar into its holding state.
    panel->showInfo(kLevelHint, kInfoProcessBufferAdapted, true);
    EXPECT_TRUE(panel->infoBar->isHolding());
}

// Names match without regard to case: "settings" gives 0, "Channels" gives 2 and "DIAGNOSTICS"
// gives 1. A shortened name or an empty one gives -1. Each case uses a fresh panel, so no earlier
// choice carries over.
TEST_F(PanelTree, TheStartTabComesFromItsCommandLineName) {
    struct Case {
        const char16_t* name;
        std::int32_t startTab;
    };
    const Case cases[] = {{u"settings", 0}, {u"Channels", 2}, {u"DIAGNOSTICS", 1}, {u"diag", -1}, {u"", -1}};
    for (const Case& c : cases) {
        ControlPanel fresh(nullptr, nullptr);
        fresh.selectTab(c.name);
        EXPECT_EQ(fresh.startTab, c.startTab)
            << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
    }
    // The panel is rebuilt with selectTab called before setRootWidget and initialize. Initialize
    // then opens Diagnostics and puts the info bar into that tab.
    tearDown();
    host.create(600, 400);
    panel = boost::make_shared<ControlPanel>(nullptr, &device);
    panel->selectTab(u"diagnostics");
    host.setRootWidget(panel, u"RootPanel");
    panel->initialize();
    EXPECT_EQ(panel->currentTab(), ControlPanel::kDiagnosticsTab);
    EXPECT_EQ(panel->infoBar->getParent(), panel->diagnosticsTab);
}

// The isSmall setting is decided by the tab shown when About opens. A second click while it is
// already shown, even from another tab, keeps that setting.
TEST_F(PanelTree, AboutIsSmallOnlyOnAudioSettingsAndAClickHidesIt) {
    for (auto tab :
         {ControlPanel::kAudioSettingsTab, ControlPanel::kDiagnosticsTab, ControlPanel::kChannelSetupTab}) {
        panel->showTab(tab);
        click(*panel->btnAbout);
        ASSERT_TRUE(panel->isAboutShown());
        EXPECT_EQ(*panel->aboutPanel->getAttribute("isSmall"),
                  tab == ControlPanel::kAudioSettingsTab ? u"true" : u"false");
        // A second About while it is shown changes nothing.
        panel->showTab(ControlPanel::kDiagnosticsTab);
        click(*panel->btnAbout);
        EXPECT_EQ(*panel->aboutPanel->getAttribute("isSmall"),
                  tab == ControlPanel::kAudioSettingsTab ? u"true" : u"false");
        click(*panel->aboutPanel);
        EXPECT_FALSE(panel->isAboutShown());
    }
    // With no device, the first label starts with the version and the second says that no device
    // is connected.
    const auto labels = panel->aboutPanel->getChild(0)->getChild(0);
    const auto firstText = boost::static_pointer_cast<HV::GWD::Label>(labels->getChild(0))->text;
    EXPECT_EQ(firstText.rfind(u"Version ", 0), 0u);
    EXPECT_EQ(boost::static_pointer_cast<HV::GWD::Label>(labels->getChild(1))->text,
              u"(no device connected)");
}

// The about bar gets a minimum size and uneven outer margins. The panel's margins must centre it:
// the left and top get half of the spare width and height, rounded down. The right and bottom get
// the rest, less the bar's own margins. With a spare width of 99 that gives 49 and 99 − 49 − 2 − 4
// = 44.
TEST_F(PanelTree, TheAboutPanelCoversThePanelAndCentresItsContent) {
    const auto aboutBar = panel->aboutPanel->getChild(0);
    aboutBar->setMinSize(HV::GWD::WidgetSize{101, 41});
    aboutBar->setOuterMargin(HV::GWD::Margins{2, 3, 4, 5});
    click(*panel->btnAbout);
    // A tick lays the panel out before any sizes are read.
    host.tick();
    ASSERT_EQ(panel->aboutPanel->size(), panel->size());
    const int dw = panel->size().width - aboutBar->size().width;
    const int dh = panel->size().height - aboutBar->size().height;
    const HV::GWD::Margins expected{dw / 2, dh / 2, dw - dw / 2 - 2 - 4, dh - dh / 2 - 3 - 5};
    EXPECT_EQ(panel->aboutPanel->margin(), expected);
    EXPECT_EQ(aboutBar->position().x, 2);
}

// The tooltip waits for the poll, and the poll for the panel to be displayed.
TEST_F(PanelTree, TheTimerRunsThePollOnlyWhileThePanelIsDisplayed) {
    // A help id and a tick come before show, so the tooltip request is left pending and waits for
    // a poll.
    panel->btnAbout->helpId = 30;
    host.tick();
    panel->helpManager.show(panel->btnAbout.get(), u"text");
    panel->setDisplayed(false);
    // While the panel is hidden the poll leaves the tooltip pending. Once the panel is displayed,
    // the next poll shows the tooltip label.
    poll();
    EXPECT_TRUE(panel->helpManager.isPending());
    panel->setDisplayed(true);
    poll();
    EXPECT_FALSE(panel->helpManager.isPending());
    EXPECT_TRUE(panel->labelToolTip->hasFlags(kDisplayed));
}

}  // namespace
}  // namespace cpltest
