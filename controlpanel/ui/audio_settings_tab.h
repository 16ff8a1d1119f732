// Page 0 of the control panel: sample rate, process buffer, USB buffer, processing state and
// output latency. For now a placeholder page with the operations the root panel calls.
#pragma once

#include "tab_host.h"

#include <gwd/bar.h>

class AudioSettingsTab : public HV::GWD::Bar {
public:
    ~AudioSettingsTab() override;
    const char16_t* getClass() const override { return u"AudioSettingsTab"; }

    void setHost(TabHost* host) { host_ = host; }
    void setConnected(bool) {}
    void refresh() {}
    void tick() {}
    void onShow() {}

private:
    TabHost* host_ = nullptr;
};
