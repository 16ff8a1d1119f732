// Page 1 of the control panel: error counters, clients and the system performance test. For now
// a placeholder page with the operations the root panel calls.
#pragma once

#include "tab_host.h"

#include <gwd/bar.h>

class DiagnosticsTab : public HV::GWD::Bar {
public:
    ~DiagnosticsTab() override;
    const char16_t* getClass() const override { return u"DiagnosticsTab"; }

    void setHost(TabHost* host) { host_ = host; }
    void prepare() {}
    void setConnected(bool) {}
    void tick() {}
    void onShow() {}
    void refresh() {}
    // True keeps the counters (the panel's first status poll).
    void onSettingsChanged(bool) {}

private:
    TabHost* host_ = nullptr;
};
