// The panel's own texts at the window's size, with the linked skin on the null display: every
// message of the info bar shows whole, both of its lines, on every tab; every tooltip stays inside
// the window with all its words; a dropdown opening ends its control's tooltip.
#include "info_senders.h"
#include "running_panel.h"

#include "support/host_machine.h"

#include "audio_settings_tab.h"
#include "control_panel.h"
#include "info_bar.h"

#include <gwd/button_menu.h>
#include <gwd/text_panel.h>
#include <gwd/widget_flags.h>

#include <vector>

namespace {

using cpltest::kInfoSenders;
using HV::GWD::Label;
using HV::GWD::Widget;

// The lines of the sheet's fonts, 12 px for the messages and 10 px for the tooltips: nothing
// shrinks to make a text fit.
constexpr int kMessageLineHeight = 16;
constexpr int kTooltipLineHeight = 13;

constexpr TabHost::eTab kTabs[] = {TabHost::kAudioSettingsTab, TabHost::kDiagnosticsTab,
                                   TabHost::kChannelSetupTab};

std::vector<std::u16string> wordsOf(const std::u16string& text) {
    std::vector<std::u16string> words;
    std::u16string word;
    for (char16_t c : text + u" ") {
        if (c != u' ' && c != u'\n') {
            word.push_back(c);
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

class PanelTextsFit : public cpltest::RunningPanel {
protected:
    void startPanel() {
        ASSERT_TRUE(start());
        panel = window()->panel().get();
        settle();
    }
    // Idle ticks and messages until the window has laid out and fitted itself.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            app()->runIdleTimers();
            HV::UIA::test::pumpMessages();
        }
    }
    static HV::GP::Rect boxOf(const Widget& widget) {
        const HV::GP::Point at = widget.absolutePosition();
        return {at.x, at.y, at.x + widget.size().width, at.y + widget.size().height};
    }
    // The label's box lies inside the window's client area.
    void expectInsideWindow(const Widget& widget) {
        SIZE client{};
        window()->getSize(client, true);
        const HV::GP::Rect box = boxOf(widget);
        EXPECT_GE(box.x0, 0);
        EXPECT_GE(box.y0, 0);
        EXPECT_LE(box.x1, client.cx);
        EXPECT_LE(box.y1, client.cy);
    }
    // The lines the label draws fit inside its margins, and hold every word of the text.
    static void expectWhole(const Label& label, const std::u16string& text, int lineHeight) {
        const HV::UIA::Font* font = label.textFont();
        ASSERT_NE(font, nullptr);
        EXPECT_GE(font->getHeight(), lineHeight);
        const HV::GWD::Margins& m = label.margin();
        const std::u16string drawn = label.drawnText();
        const HV::GWD::TextExtent extent = HV::GWD::measureText(drawn, font);
        EXPECT_LE(extent.widestLine, label.size().width - m.left - m.right);
        EXPECT_LE(extent.lineCount * font->getHeight(), label.size().height - m.top - m.bottom)
            << extent.lineCount << " lines";
        EXPECT_EQ(wordsOf(drawn), wordsOf(text));
    }
    // Every widget with a help text on the shown tab (and the panel's header and tab buttons).
    void collectHelp(Widget& widget, std::vector<Widget*>& out) {
        if (!widget.hasFlags(HV::GWD::WidgetFlag::kVisible) || widget.size().width == 0) return;
        if (widget.helpId > 0) {
            auto text = panel->helpManager.helpTexts.find(widget.helpId);
            if (text != panel->helpManager.helpTexts.end() && !text->second.empty()) out.push_back(&widget);
        }
        for (const Widget::Ptr& child : widget.children()) collectHelp(*child, out);
    }

    ControlPanel* panel = nullptr;
};

TEST_F(PanelTextsFit, EveryInfoMessageShowsWholeOnEveryTab) {
    ASSERT_NO_FATAL_FAILURE(startPanel());
    for (TabHost::eTab tab : kTabs) {
        panel->showTab(tab);
        for (const auto& sender : kInfoSenders) {
            panel->infoBar->setMessage(sender.level, sender.id, 0);
            settle();
            SCOPED_TRACE(testing::Message() << "message " << sender.id << " on tab " << tab);
            expectWhole(*panel->infoBar->labelInfoMessage, infoMessages.at(sender.id), kMessageLineHeight);
            expectInsideWindow(*panel->infoBar->labelInfoMessage);
        }
    }
}

TEST_F(PanelTextsFit, EveryTooltipStaysInsideTheWindowWithAllItsWords) {
    ASSERT_NO_FATAL_FAILURE(startPanel());
    int shown = 0;
    for (TabHost::eTab tab : kTabs) {
        panel->showTab(tab);
        settle();
        std::vector<Widget*> widgets;
        collectHelp(*panel, widgets);
        for (Widget* widget : widgets) {
            const std::u16string& text = panel->helpManager.helpTexts.at(widget->helpId);
            panel->helpManager.show(widget, text);
            panel->helpManager.tick();
            settle();
            SCOPED_TRACE(testing::Message() << "help " << widget->helpId << " on tab " << tab);
            const Label& label = *panel->labelToolTip;
            ASSERT_TRUE(label.hasFlags(HV::GWD::WidgetFlag::kDisplayed));
            expectInsideWindow(label);
            expectWhole(label, text, kTooltipLineHeight);
            panel->helpManager.hide();
            ++shown;
        }
    }
    // Ids 1 to 32 less the three empty ones and those of the optional second row (6 to 8).
    EXPECT_GE(shown, 26);
}

TEST_F(PanelTextsFit, ADropdownOpeningEndsItsTooltipAndNoneShowsWhileItIsOpen) {
    HV::HWA2::test::HostMachine machine;
    ASSERT_TRUE(machine.started());
    ASSERT_NE(machine.plug(HV::HWA2::test::FakeDevice{}), 0);
    HV::GP::shutdown();  // the program starts the foundation library itself
    ASSERT_NO_FATAL_FAILURE(startPanel());
    ASSERT_TRUE(panel->isDeviceConnected());
    HV::GWD::ButtonMenu& rate = *panel->audioSettingsTab->menuSampleRate;
    const HV::GP::Rect box = boxOf(rate);
    POINT middle{(box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2};
    ClientToScreen(hwnd(), &middle);
    auto poll = [&] {
        for (int i = 0; i < ControlPanel::kPollTicks; ++i) settle();
    };

    hv::win32::nulldisplay::moveMouse(middle.x, middle.y);
    settle();
    poll();
    ASSERT_TRUE(panel->labelToolTip->hasFlags(HV::GWD::WidgetFlag::kDisplayed)) << "no tooltip to start with";

    hv::win32::nulldisplay::pressMouse(VK_LBUTTON);
    hv::win32::nulldisplay::releaseMouse(VK_LBUTTON);
    settle();
    ASSERT_TRUE(rate.openMenu) << "the click did not open the dropdown";
    EXPECT_FALSE(panel->labelToolTip->hasFlags(HV::GWD::WidgetFlag::kDisplayed));

    // The pointer rests on the control while its menu is open: still no tooltip.
    hv::win32::nulldisplay::moveMouse(middle.x + 2, middle.y);
    settle();
    poll();
    EXPECT_FALSE(panel->labelToolTip->hasFlags(HV::GWD::WidgetFlag::kDisplayed));
    EXPECT_FALSE(panel->helpManager.isPending());
    stop();
}

}  // namespace
