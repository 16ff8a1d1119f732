// The Audio Settings tab: shows and changes the sample rate, the process buffer and the USB
// buffer, and shows the driver's processing state and the output latency. It keeps no settings of
// its own: every value comes from the panel's last reads, and every change goes to the device.
// The optional second row (sync source and direct monitoring, which change nothing on the device)
// is not built in this product.
#pragma once

#include "tab_host.h"

#include <gwd/bar.h>
#include <gwd/text_panel.h>

#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace HV::GWD {
class ButtonMenu;
}

class AudioSettingsTab : public HV::GWD::Bar {
public:
    AudioSettingsTab();
    ~AudioSettingsTab() override;

    const char16_t* getClass() const override { return u"AudioSettingsTab"; }

    void setHost(TabHost* host) { host_ = host; }

    void setConnected(bool connected);
    void refresh();
    void tick();
    void onShow();

    void updateRateDisplay(bool reread);
    void updateProcessBufferDisplay(bool reread);
    void updateUsbBufferDisplay(bool reread);
    void updateLatencyDisplay();
    void updateProcessingStateDisplay();

    void fillSampleRateMenu();
    void fillProcessBufferMenu();
    void fillUsbBufferMenu();

    void selectSampleRate(std::uint32_t rate);
    void selectProcessBuffer(std::uint32_t presetIndex);
    void selectUsbBuffer(std::uint32_t ms);

    boost::shared_ptr<HV::GWD::Bar> barProcessing, barProcessingRow1, barDeviceMonitor;
    boost::shared_ptr<HV::GWD::ButtonMenu> menuSampleRate, menuProcessBuffer, menuUSBBuffer;
    boost::shared_ptr<HV::GWD::Label> readOnlyProcessingState, readOnlyLatency;

private:
    bool connected() const;
    void rereadSettings();

    TabHost* host_ = nullptr;
};
