/*
 * Builds a small root panel that paints a plain background, shows a title label and keeps the
 * chosen start tab, the current tab and whether the about panel was asked for, with no tab
 * widgets. selectTab must run before initialize, which turns startTab into the current tab,
 * attaches the help manager to the pane when there is one and reads the device's configuration.
 * Device access goes through isDeviceConnected, which is also false for a null device.
 */
#include "control_panel_standin.h"

#include "../troubleshooting_guide.h"

#include <gwd/canvas.h>
#include <gwd/paint_context.h>
#include <gwd/pane.h>
#include <gwd/text_panel.h>
#include <hwa/audio_interface_device.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <utility>

namespace {

constexpr HV::GWD::WidgetSize kPanelSize{480, 300};
constexpr std::int32_t kHeaderHeight = 48;
constexpr std::uint32_t kBackground = 0xFF24272Cu;
constexpr std::uint32_t kHeader = 0xFF3A6EA5u;

// Without a skin the panel still shows where it is: a background and a header band, kept inside
// the clip rectangle (the root panel's coordinates are the pane's).
void paintPlain(const HV::GWD::Bar& panel, HV::GWD::PaintContext& context) {
    // Paints only in the phase before children and only when a clip rectangle is given; the
    // background goes first so the 48-pixel header band lands on top of it.
    if (context.phase != HV::GWD::PaintContext::kBeforeChildren || !context.clipRect) return;
    const HV::GWD::WidgetSize& size = panel.size();
    for (const auto& [rect, colour] : {std::pair{HV::GP::Rect{0, 0, size.width, size.height}, kBackground},
                                       std::pair{HV::GP::Rect{0, 0, size.width, kHeaderHeight}, kHeader}}) {
        HV::GP::Rect visible = rect;
        visible.intersect(*context.clipRect);
        if (!visible.isEmpty()) context.canvas->fillRect(visible, colour);
    }
}

}  // namespace

ControlPanel::ControlPanel(HV::UIA::WindowBase* host, AudioInterfaceDevice* deviceObject)
    : hostWindow(host), device(deviceObject) {
    init(16, "RootPanel");
    addChild(boost::make_shared<HV::GWD::Label>(), u"labelTitle")->init(u"Korvane Velmo", nullptr);
    setMinSize(kPanelSize);
    painter = paintPlain;
}

ControlPanel::~ControlPanel() = default;

void ControlPanel::selectTab(const std::u16string& name) {
    std::u16string lowered = name;
    // Lowers ASCII letters only, so "Channels" becomes "channels" and sets kChannelSetupTab (2);
    // an unknown name leaves startTab as it was.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; });
    if (lowered == u"settings") startTab = kAudioSettingsTab;
    if (lowered == u"channels") startTab = kChannelSetupTab;
    if (lowered == u"diagnostics") startTab = kDiagnosticsTab;
}

void ControlPanel::initialize() {
    // startTab stays -1 when selectTab never matched, which falls back to the audio settings tab.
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
