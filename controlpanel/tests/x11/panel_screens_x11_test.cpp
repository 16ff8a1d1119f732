// The control panel as the program starts it, on a private X server with its linked skin: a
// picture of each tab, each info-bar level and message, the about panel, a short and a long
// tooltip and the unlocked startup page of the Channel Setup tab, kept among the screenshots, each
// checked to be what the window's back buffer holds and, in a few pixels, what the default sheet
// asks for: the background colour, the panel's size and the selected tab button's frame.
#include "running_panel.h"

#include "audio_settings_tab.h"
#include "support/host_machine.h"

#include "channel_setup_panel.h"
#include "channel_setup_tab.h"
#include "control_panel.h"
#include "diagnostics_tab.h"
#include "info_bar.h"
#include "info_messages.h"
#include "info_senders.h"

#include <gp/resource_stream.h>
#include <gp/stream.h>
#include <gwd/button_menu.h>
#include <gwd/widget_flags.h>
#include <hwa/audio_interface_device.h>
#include <uia/picture.h>

#include <hvtest/x_window_photo.h>
#include <hvtest/xvfb_backend.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace {

using hv::test::WindowPhoto;
using hv::test::XvfbServer;
using namespace std::chrono_literals;

// $colorBackground of the default sheet.
constexpr std::uint32_t kBackground = 0xF2F2F2;
// Btn_Navi.png: five frames of 31 rows; frame 1 selected, 2 the top button selected.
constexpr int kNaviFrameHeight = 31;
// A channel card's width in the sheet, and the inside of every card.
constexpr int kChannelPanelWidth = 148;
constexpr std::uint32_t kCard = 0xFFFFFF;
// The InfoBar's height in the sheet.
constexpr int kInfoBarHeight = 59;
// Rows a message's text keeps clear of the bar's top and bottom edges at least, and rows the bar
// keeps clear of the window's bottom edge.
constexpr int kInfoTextClearance = 4;
constexpr int kInfoBarClearance = 8;

class PanelScreens : public cpltest::RunningPanel {
protected:
    void SetUp() override {
        if (!XvfbServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
        xserver = std::make_unique<hv::test::XvfbBackend>();
        ASSERT_EQ(xserver->error(), "");
        // The pointer away from the window, so that no widget shows its hovered look.
        xserver->server().run("xdotool mousemove 1279 1023");
        RunningPanel::SetUp();
    }
    void startPanel() {
        ASSERT_TRUE(start());
        panel = window()->panel().get();
        loadNavi(navi);
        ASSERT_GE(navi.height, 5 * kNaviFrameHeight);
    }
    void TearDown() override {
        if (!xserver) return;
        RunningPanel::TearDown();
        xserver.reset();
    }

    void tick() {
        app()->runIdleTimers();
        HV::UIA::test::pumpMessages();
    }
    std::uint32_t backBuffer(int x, int y) {
        return window()->canvas().getPixel(HV::GP::Point{x, y}) & 0xFFFFFF;
    }

    // Ticks until the server shows exactly the window's back buffer at the size the panel asks
    // for, then keeps that picture as controlpanel-<name>.png.
    WindowPhoto shoot(const std::string& name) {
        const unsigned long id = xserver->windowOf(hwnd());
        std::string out;
        WindowPhoto photo;
        for (int attempt = 0; attempt < 40; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(50ms);
            tick();
            XSync(xserver->probe(), False);
            photo = hv::test::photographWindow(xserver->server(), id, "controlpanel-" + name, out);
            const HV::GWD::WidgetSize wanted = panel->contentSize();
            if (photo.width != wanted.width || photo.height != wanted.height) continue;
            bool same = true;
            for (int y = 0; y < photo.height && same; ++y)
                for (int x = 0; x < photo.width && same; ++x) same = photo.at(x, y) == backBuffer(x, y);
            if (same) return photo;
        }
        ADD_FAILURE() << name << ": the screen never showed the back buffer at the panel's size "
                      << panel->contentSize().width << "x" << panel->contentSize().height << " (last "
                      << photo.width << "x" << photo.height << ") " << out;
        return {};
    }

    // The box of a widget in window pixels.
    static HV::GP::Rect boxOf(const HV::GWD::Widget& widget) {
        const HV::GP::Point at = widget.absolutePosition();
        return {at.x, at.y, at.x + widget.size().width, at.y + widget.size().height};
    }

    // What every picture shares: the size the panel asks for, the sheet's background where only
    // the panel's own colour is painted, and the selected tab button in its frame of the skin's
    // picture with the others in the normal frame.
    void checkAgainstSheet(const WindowPhoto& photo, const std::string& name, bool buttonsCovered = false) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(photo.pixels.empty());
        SIZE client{};
        window()->getSize(client, true);
        EXPECT_EQ(photo.width, client.cx);
        EXPECT_EQ(photo.height, client.cy);
        if (!panel->isAboutShown()) {
            // Inside the page area's top-left margin its picture is the sheet's background.
            const HV::GP::Rect page = boxOf(*panel->tabPanel);
            EXPECT_EQ(photo.at(page.x0 + 9, page.y0 + 9), kBackground);
            if (!buttonsCovered) checkTabButtons(photo);
        }
    }

    // Each tab button's picture covers its whole box, margin included; the selected one shows its frame's bar
    // whole at the left edge, clear of the label, the others do not, and a disabled one is its frame's grey.
    void checkTabButtons(const WindowPhoto& photo) {
        const HV::GWD::Button* buttons[] = {panel->btnAudioSettings.get(), panel->btnChannelSetup.get(),
                                            panel->btnDiagnostics.get()};
        int selected = 0;
        for (const HV::GWD::Button* button : buttons) {
            const bool isSelected = button->hasFlags(HV::GWD::WidgetFlag::kSelected);
            selected += isSelected ? 1 : 0;
            const bool enabled = button->hasFlags(HV::GWD::WidgetFlag::kEnabled);
            const int frame = isSelected ? (button == buttons[0] ? 2 : 1) : enabled ? 0 : 4;
            const HV::GP::Rect box = boxOf(*button);
            // The picture spans the margin, which indents the label past the bar.
            const int x = box.x0;
            int compared = 0;
            for (int y = 0; y < kNaviFrameHeight && box.y0 + y < photo.height; ++y) {
                const std::uint32_t skin = *navi.pixelAt(0, frame * kNaviFrameHeight + y);
                if ((skin >> 24) != 0xFF) continue;
                ++compared;
                EXPECT_EQ(photo.at(x, box.y0 + y), skin & 0xFFFFFF) << "row " << y << " of frame " << frame;
            }
            if (isSelected && box.y1 <= photo.height) {
                EXPECT_GE(compared, 6) << "the selected button's bar";
            } else if (frame == 0) {
                EXPECT_EQ(compared, 0) << "a bar on a button not selected";
            }
        }
        EXPECT_EQ(selected, 1);
    }

    // The four channel cards at the sheet's size, each a card on the background below it.
    void checkChannelPanels(const WindowPhoto& photo, int height) {
        ASSERT_FALSE(photo.pixels.empty());
        for (const auto& channel : panel->channelSetupTab->panels) {
            EXPECT_EQ(channel->size().width, kChannelPanelWidth);
            EXPECT_EQ(channel->size().height, height);
            const HV::GP::Rect box = boxOf(*channel);
            const int middle = (box.x0 + box.x1) / 2;
            ASSERT_LT(box.y1, photo.height);
            EXPECT_EQ(photo.at(middle, box.y1 - 4), kCard) << box.x0 << "," << box.y0;
            EXPECT_EQ(photo.at(middle, box.y1), kBackground) << box.x0 << "," << box.y0;
        }
    }

    // Presses and releases the first mouse button over the middle of a widget, as a user does.
    void click(const HV::GWD::Widget& widget) {
        const HV::GP::Rect box = boxOf(widget);
        std::string out;
        EXPECT_EQ(
            xserver->server().run("xdotool mousemove --window " + std::to_string(xserver->windowOf(hwnd())) +
                                      " " + std::to_string((box.x0 + box.x1) / 2) + " " +
                                      std::to_string((box.y0 + box.y1) / 2) + " click 1",
                                  &out),
            0)
            << out;
    }
    // Ticks until the condition holds or two seconds passed.
    template <class Condition>
    bool tickUntil(Condition condition) {
        for (int i = 0; i < 100; ++i) {
            tick();
            if (condition()) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // The lines of dark text in a box of the picture: runs of rows with ink, three blank rows or
    // more between them (an i's dot stands two rows above its stem).
    static int inkLines(const WindowPhoto& photo, const HV::GP::Rect& box) {
        int lines = 0, blank = 3;
        for (int y = box.y0; y < box.y1 && y < photo.height; ++y) {
            bool ink = false;
            for (int x = box.x0; x < box.x1 && x < photo.width && !ink; ++x) ink = isInk(photo.at(x, y));
            if (ink && blank >= 3) ++lines;
            blank = ink ? 0 : blank + 1;
        }
        return lines;
    }

    // The first and the last row of dark text in a box of the picture; {box.y1, box.y0} without any.
    static std::pair<int, int> inkRows(const WindowPhoto& photo, const HV::GP::Rect& box) {
        std::pair<int, int> rows{box.y1, box.y0};
        for (int y = box.y0; y < box.y1 && y < photo.height; ++y) {
            for (int x = box.x0; x < box.x1 && x < photo.width; ++x) {
                if (!isInk(photo.at(x, y))) continue;
                rows = {std::min(rows.first, y), std::max(rows.second, y)};
                break;
            }
        }
        return rows;
    }
    static bool isInk(std::uint32_t p) {
        return (p >> 16 & 0xFF) < 0x60 && (p >> 8 & 0xFF) < 0x60 && (p & 0xFF) < 0x60;
    }

    // The first button under a widget that shows the text.
    static const HV::GWD::Widget* findButton(const HV::GWD::Widget& root, const std::u16string& text) {
        for (const HV::GWD::Widget::Ptr& child : root.children()) {
            const auto* button = dynamic_cast<const HV::GWD::Button*>(child.get());
            if (button && button->text == text) return button;
            if (const HV::GWD::Widget* found = findButton(*child, text)) return found;
        }
        return nullptr;
    }

    // The skin's tab-button picture, decoded from this program's linked resources.
    void loadNavi(HV::UIA::Picture& picture) {
        HV::GP::ResourceStream stream;
        EXPECT_TRUE(stream.openByName(GetModuleHandleW(nullptr), "BTN_NAVI.PNG", "PICTURE"));
        stream.setByteOrder(HV::GP::Stream::kStoredOrder);
        EXPECT_TRUE(picture.load(stream));
    }

    std::unique_ptr<hv::test::XvfbBackend> xserver;
    ControlPanel* panel = nullptr;
    HV::UIA::Picture navi;
};

TEST_F(PanelScreens, EachTabEachInfoLevelAboutATooltipAndTheUnlockedStartupPage) {
    ASSERT_NO_FATAL_FAILURE(startPanel());

    // The start has fitted the window to the styled panel before showing it: the sheet was
    // loaded before the window was made, and the window's first update sized it.
    SIZE opened{};
    window()->getSize(opened, true);
    EXPECT_EQ(opened.cx, panel->tabStack->size().width + panel->tabPanel->margin().left +
                             panel->tabPanel->margin().right + panel->buttonPanel->size().width);
    EXPECT_GT(opened.cy, panel->headerPanel->size().height);
    const WindowPhoto first = shoot("start");
    checkAgainstSheet(first, "start");

    const struct {
        ControlPanel::eTab tab;
        const char* name;
    } tabs[] = {{ControlPanel::kAudioSettingsTab, "tab-audio-settings"},
                {ControlPanel::kChannelSetupTab, "tab-channel-setup"},
                {ControlPanel::kDiagnosticsTab, "tab-diagnostics"}};
    for (const auto& t : tabs) {
        panel->showTab(t.tab);
        const WindowPhoto photo = shoot(t.name);
        checkAgainstSheet(photo, t.name);
        EXPECT_EQ(panel->infoBar->size().height, kInfoBarHeight);
    }

    panel->showTab(ControlPanel::kAudioSettingsTab);
    const struct {
        int level;
        int id;
        const char* name;
    } levels[] = {{kLevelOk, kInfoConnected, "info-ok"},
                  {kLevelError, kInfoNoDevice, "info-error"},
                  {kLevelHint, kInfoNoProblems, "info-hint"},
                  {kLevelLocked, kInfoStartupLocked, "info-locked"},
                  {kLevelUnlocked, kInfoStartupUnlocked, "info-unlocked"}};
    for (const auto& l : levels) {
        panel->infoBar->setMessage(l.level, l.id, 0);
        checkAgainstSheet(shoot(l.name), l.name);
    }

    // Every message of the table as its sender shows it: each drawn line of the text is a line
    // of ink in the message's box, none cut at its edges.
    for (const cpltest::InfoSender& sender : cpltest::kInfoSenders) {
        panel->showTab(sender.tab);
        panel->infoBar->setMessage(sender.level, sender.id, 0);
        const std::string name = "info-message-" + std::to_string(sender.id);
        const WindowPhoto photo = shoot(name);
        checkAgainstSheet(photo, name);
        ASSERT_FALSE(photo.pixels.empty());
        const HV::GWD::Label& label = *panel->infoBar->labelInfoMessage;
        const HV::GP::Rect box = boxOf(label);
        EXPECT_EQ(inkLines(photo, box), HV::GWD::measureText(label.drawnText(), nullptr).lineCount) << name;
        // The text keeps clear of the bar's edges, and the bar of the window's bottom edge.
        const HV::GP::Rect bar = boxOf(*panel->infoBar);
        const auto [firstInk, lastInk] = inkRows(photo, {box.x0, bar.y0, box.x1, bar.y1});
        EXPECT_GE(firstInk - bar.y0, kInfoTextClearance) << name;
        EXPECT_GE(bar.y1 - 1 - lastInk, kInfoTextClearance) << name;
        EXPECT_GE(photo.height - bar.y1, kInfoBarClearance) << name;
    }

    panel->showAbout();
    ASSERT_TRUE(panel->isAboutShown());
    const WindowPhoto about = shoot("about");
    checkAgainstSheet(about, "about");
    // Both version lines are whole: the column is as wide as the wider text, which reaches past its
    // first few letters.
    const HV::GWD::Widget::Ptr versions = panel->aboutPanel->getChild(0)->getChild(0);
    ASSERT_EQ(versions->childCount(), 2u);
    for (const HV::GWD::Widget::Ptr& line : versions->children()) {
        const HV::GP::Rect box = boxOf(*line);
        EXPECT_GT(line->size().width, 60);
        int inkColumns = 0;
        for (int x = box.x0 + 40; x < box.x1; ++x) {
            bool ink = false;
            for (int y = box.y0; y < box.y1 && !ink; ++y)
                ink = about.at(x, y) != about.at(box.x1 - 1, box.y0);
            inkColumns += ink ? 1 : 0;
        }
        EXPECT_GT(inkColumns, 10) << "a version line cut short";
    }
    // The copyright line sits where the sheet puts it on the picture and shows its whole text,
    // well past its first few letters.
    const HV::GWD::Widget::Ptr copyright = panel->aboutPanel->getChild(0)->getChild(1);
    const bool small = *panel->aboutPanel->getAttribute("isSmall") == u"true";
    EXPECT_EQ(copyright->position(), (HV::GP::Point{0, small ? 46 : 76}));
    const HV::GP::Rect line = boxOf(*copyright);
    EXPECT_GT(copyright->size().width, 150);
    int inkColumns = 0;
    for (int x = line.x0 + 40; x < line.x1; ++x) {
        bool ink = false;
        for (int y = line.y0; y < line.y1 && !ink; ++y)
            ink = about.at(x, y) != about.at(line.x1 - 1, line.y0);
        inkColumns += ink ? 1 : 0;
    }
    EXPECT_GT(inkColumns, 60) << "the copyright line cut short";
    panel->aboutPanel->setVisible(false);

    panel->helpManager.show(panel->btnChannelSetup.get(),
                            u"Shows the input settings of the four input pairs.");
    for (int i = 0; i < 3; ++i) panel->helpManager.tick();
    checkAgainstSheet(shoot("tooltip"), "tooltip", true);
    panel->helpManager.hide();

    // The longest help text, on the Diagnostics tab's Start / Stop button: broken into lines,
    // inside the window.
    panel->showTab(ControlPanel::kDiagnosticsTab);
    HV::GWD::Widget& startStop = *panel->diagnosticsTab->buttonStartTest;
    panel->helpManager.show(&startStop, panel->helpManager.helpTexts.at(startStop.helpId));
    panel->helpManager.tick();
    const WindowPhoto longTip = shoot("tooltip-long");
    checkAgainstSheet(longTip, "tooltip-long", true);
    const HV::GP::Rect tip = boxOf(*panel->labelToolTip);
    EXPECT_GE(tip.x0, 0);
    EXPECT_LE(tip.x1, longTip.width);
    EXPECT_GT(HV::GWD::measureText(panel->labelToolTip->text, nullptr).lineCount, 1);
    panel->helpManager.hide();

    // The Channel Setup tab with its startup page unlocked from the info bar's lock.
    panel->showTab(ControlPanel::kChannelSetupTab);
    panel->channelSetupTab->setLocked(true);
    panel->channelSetupTab->cancelStartup();
    const WindowPhoto unlocked = shoot("channel-setup-unlocked");
    checkAgainstSheet(unlocked, "channel-setup-unlocked");
    checkChannelPanels(unlocked, 185);

    // With the multicore-cable rows shown, as the tab marks its panels when the device has them.
    for (const auto& channel : panel->channelSetupTab->panels) {
        channel->showValues(ChannelValues{1, 1, 1});
        channel->setAttribute("height", u"H1");
    }
    panel->relayout();
    const WindowPhoto multicore = shoot("channel-setup-multicore");
    checkAgainstSheet(multicore, "channel-setup-multicore");
    checkChannelPanels(multicore, 245);
}

// The Audio Settings tab of a plugged interface: the rate drop-down opened by a click on the
// X server, pictured open, and a rate chosen from it by a second click reaching the device.
TEST_F(PanelScreens, TheRateDropdownOpensAndChoosesByClicks) {
    HV::HWA2::test::HostMachine machine;
    ASSERT_TRUE(machine.started());
    ASSERT_NE(machine.plug(HV::HWA2::test::FakeDevice{}), 0);
    // The program starts the foundation library itself.
    HV::GP::shutdown();
    ASSERT_NO_FATAL_FAILURE(startPanel());
    ASSERT_NE(applicationDevice, nullptr);
    ASSERT_TRUE(panel->isDeviceConnected());

    panel->showTab(ControlPanel::kAudioSettingsTab);
    HV::GWD::ButtonMenu& rate = *panel->audioSettingsTab->menuSampleRate;
    const WindowPhoto closed = shoot("audio-settings-connected");
    checkAgainstSheet(closed, "audio-settings-connected");
    EXPECT_EQ(rate.text, u"48000 Hz");

    click(rate);
    ASSERT_TRUE(tickUntil([&] { return rate.openMenu && rate.openMenu->size().height > 0; }))
        << "the click did not open the menu";
    const WindowPhoto open = shoot("audio-settings-rate-dropdown");
    checkAgainstSheet(open, "audio-settings-rate-dropdown", true);
    // The menu shows below the button, over what the closed picture had there.
    const HV::GP::Rect menuBox = boxOf(*rate.openMenu);
    EXPECT_GT(menuBox.y0, (boxOf(rate).y0 + boxOf(rate).y1) / 2);
    ASSERT_LE(menuBox.y1, open.height);
    int changed = 0;
    for (int y = menuBox.y0; y < menuBox.y1; ++y)
        for (int x = menuBox.x0; x < menuBox.x1; ++x) changed += open.at(x, y) != closed.at(x, y) ? 1 : 0;
    EXPECT_GT(changed, (menuBox.x1 - menuBox.x0) * (menuBox.y1 - menuBox.y0) / 4);

    const HV::GWD::Widget* row = findButton(*rate.openMenu, u"96000");
    ASSERT_NE(row, nullptr) << "no 96000 row in the menu";
    click(*row);
    EXPECT_TRUE(tickUntil([&] { return rate.text == u"96000 Hz" && !rate.openMenu; }))
        << "the rate shows " << rate.text.size();
    LatencyInfo latency{};
    ASSERT_TRUE(applicationDevice->readLatencyInfo(latency));
    EXPECT_EQ(latency.sampleRate, 96000u);
    xserver->server().run("xdotool mousemove 1279 1023");
    checkAgainstSheet(shoot("audio-settings-rate-chosen"), "audio-settings-rate-chosen");
    stop();
}

}  // namespace
