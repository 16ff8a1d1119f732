// The control panel's tooltips: the help text of every help id, shown in the root panel's tooltip
// label beside the widget under the pointer once the root panel's timer has ticked `delayTicks`
// times, kept inside the window (its lines broken where the text is wider). UI thread only.
#pragma once

#include <gwd/help_manager.h>
#include <gwd/text_panel.h>

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

class HelpManager : public HV::GWD::HelpManager {
public:
    HelpManager();
    ~HelpManager();
    HelpManager(const HelpManager&) = delete;
    HelpManager& operator=(const HelpManager&) = delete;

    void reserved() override { hide(); }
    void show(HV::GWD::Widget* widget, const std::u16string& text) override;
    void hide() override;
    // One expiry of the root panel's timer.
    void tick();

    void setTooltip(const boost::shared_ptr<HV::GWD::Label>& label) { tooltip = label; }
    void setText(std::int32_t id, const std::u16string& text) { helpTexts[id] = text; }
    bool isPending() const { return pending; }
    HV::GWD::Widget* widget() const { return currentWidget; }

    boost::shared_ptr<HV::GWD::Label> tooltip;
    std::uint32_t delayTicks = 0;
    // Right and bottom edges in window pixels the label must not pass; 0: none yet.
    std::int32_t rightLimit = 0;
    std::int32_t bottomLimit = 0;
    bool enabled = true;

private:
    // A text wider than the window, less the label's outer margins, is broken into lines that fit.
    void fitWidth(const std::u16string& text, const HV::GWD::Margins& margin);

    HV::GWD::Widget* currentWidget = nullptr;
    bool pending = false;
    std::uint32_t tickCount = 0;
};
