#include "control_panel_standin.h"

#include "../troubleshooting_guide.h"

#include <gwd/pane.h>
#include <gwd/text_panel.h>
#include <hwa/audio_interface_device.h>

#include <boost/make_shared.hpp>

#include <algorithm>

namespace {

constexpr HV::GWD::WidgetSize kPanelSize{480, 300};

}  // namespace

ControlPanel::ControlPanel(HV::UIA::WindowBase* host, AudioInterfaceDevice* deviceObject)
    : hostWindow(host), device(deviceObject) {
    init(16, "RootPanel");
    addChild(boost::make_shared<HV::GWD::Label>(), u"labelTitle")->init(u"Korvane Velmo", nullptr);
    setMinSize(kPanelSize);
}

ControlPanel::~ControlPanel() = default;

void ControlPanel::selectTab(const std::u16string& name) {
    std::u16string lowered = name;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; });
    if (lowered == u"settings") startTab = kAudioSettingsTab;
    if (lowered == u"channels") startTab = kChannelSetupTab;
    if (lowered == u"diagnostics") startTab = kDiagnosticsTab;
}

void ControlPanel::initialize() {
    showTab(startTab < 0 ? kAudioSettingsTab : eTab(startTab));
    if (HV::GWD::Pane* host = pane()) host->setHelpManager(&helpManager);
    pollConfig();
}

void ControlPanel::showTab(eTab tab) {
    currentTab = tab;
}

void ControlPanel::showAbout() {
    aboutShown = true;
}

bool ControlPanel::isDeviceConnected() const {
    return device && device->isConnected();
}

void ControlPanel::pollConfig() {
    if (!isDeviceConnected()) return;
    LatencyInfo latency{};
    BufferConfig buffers{};
    device->readLatencyInfo(latency);
    device->readBufferConfig(buffers);
}

void ControlPanel::openTroubleshootingGuide() {
    ::openTroubleshootingGuide();
}
