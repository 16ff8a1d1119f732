// Page 1 of the control panel: error counters, clients and the system performance test. For now
// a placeholder page that records what the root panel asks of it.
#pragma once

#include <gwd/bar.h>

class ControlPanel;

class DiagnosticsTab : public HV::GWD::Bar {
public:
    ~DiagnosticsTab() override;
    const char16_t* getClass() const override { return u"DiagnosticsTab"; }

    void setControlPanel(ControlPanel* panel) { controlPanel = panel; }
    void setConnected(bool on);
    void refresh();
    void tick();
    void onShow();
    void prepare();
    // keep: the counters stay as they are.
    void onSettingsChanged(bool keep);

    ControlPanel* controlPanel = nullptr;
    int refreshes = 0;
    int ticks = 0;
    int shows = 0;
    int prepared = 0;
    int settingsChanges = 0;
    bool lastKeep = false;
    bool connected = false;
};
