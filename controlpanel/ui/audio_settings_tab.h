// Page 0 of the control panel: sample rate, process buffer, USB buffer, processing state and
// output latency. For now a placeholder page that records what the root panel asks of it.
#pragma once

#include <gwd/bar.h>

class ControlPanel;

class AudioSettingsTab : public HV::GWD::Bar {
public:
    ~AudioSettingsTab() override;
    const char16_t* getClass() const override { return u"AudioSettingsTab"; }

    void setControlPanel(ControlPanel* panel) { controlPanel = panel; }
    void setConnected(bool on);
    void refresh();
    void tick();
    void onShow();
    // The optional second row (digital sync and direct monitoring) is not built in this product.
    bool hasSecondRow() const { return false; }

    ControlPanel* controlPanel = nullptr;
    int refreshes = 0;
    int ticks = 0;
    int shows = 0;
    bool connected = false;
};
