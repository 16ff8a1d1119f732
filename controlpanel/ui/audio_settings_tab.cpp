/*
 * AudioSettingsTab builds a Processing column of three dropdowns and a Device Monitor column of
 * two read-only values. Each dropdown refills its menu just before it opens. Picking an item
 * writes through host_->device() and, only if the device accepts, redraws from the host's caches
 * after re-reading them. Redraws chain: a rate whose buffer size differs redraws the process
 * buffer, and buffer redraws redraw the latency, which notifies the host. Until setHost supplies a
 * host, connected() is false and every display shows the placeholder.
 */
#include "audio_settings_tab.h"

#include "audio_settings_choices.h"
#include "control_panel_texts.h"
#include "info_messages.h"
#include "row_builders.h"

#include <gwd/button_menu.h>
#include <hwa/audio_interface_device.h>

#include <boost/make_shared.hpp>

using HV::GWD::Bar;
using HV::GWD::ButtonMenu;

AudioSettingsTab::AudioSettingsTab() {
    // The tab stacks top to bottom, while the inner bar places the two columns side by side.
    init(kTopToBottom, nullptr).fitSizeToChildren();

    auto settings = boost::make_shared<Bar>();
    settings->init(kLeftToRight, nullptr).fitSizeToChildren();
    addChild(settings, u"barSettings1");

    barProcessing = createHeadline(u"Audio Processing", u"labelHeadlineProcessing");
    settings->addChild(barProcessing, u"barProcessing");
    barProcessingRow1 = createDropdownRow(menuSampleRate, u"menuSampleRate", u"Sample Rate");
    barProcessing->addChild(barProcessingRow1, u"barProcessingRow1");
    menuSampleRate->helpId = 1;
    // Menus are built on open, so their items reflect the connection and rate at that moment.
    menuSampleRate->connectAboutToOpen([this] { fillSampleRateMenu(); });
    barProcessing->addChild(createDropdownRow(menuProcessBuffer, u"menuProcessBuffer", u"Process Buffer"),
                            u"barProcessingRow2");
    menuProcessBuffer->helpId = 2;
    menuProcessBuffer->connectAboutToOpen([this] { fillProcessBufferMenu(); });
    barProcessing->addChild(createDropdownRow(menuUSBBuffer, u"menuUSBBuffer", u"USB Buffer"),
                            u"barProcessingRow3");
    menuUSBBuffer->helpId = 3;
    menuUSBBuffer->connectAboutToOpen([this] { fillUsbBufferMenu(); });

    barDeviceMonitor = createHeadline(u"Device Monitor", u"labelHeadlineDeviceMonitor");
    settings->addChild(barDeviceMonitor, u"barDeviceMonitor");
    // Both rows bear the same name.
    barDeviceMonitor->addChild(
        createValueRow(readOnlyProcessingState, u"readOnlyProcessingState", u"Processing State"),
        u"barDeviceMonitorRow2");
    readOnlyProcessingState->helpId = 4;
    barDeviceMonitor->addChild(createValueRow(readOnlyLatency, u"readOnlyLatency", u"Output Latency"),
                               u"barDeviceMonitorRow2");
    readOnlyLatency->helpId = 5;
}

AudioSettingsTab::~AudioSettingsTab() = default;

bool AudioSettingsTab::connected() const {
    // A null host counts as disconnected, so each method's connected() check also guards every
    // host_ dereference.
    return host_ && host_->isDeviceConnected();
}

void AudioSettingsTab::rereadSettings() {
    host_->readLatencyInfo();
    host_->readBufferConfig();
}

void AudioSettingsTab::updateRateDisplay(bool reread) {
    if (!connected()) {
        menuSampleRate->setText(placeholderText());
        return;
    }
    // This value is copied before the reread, so a buffer size that changed with the rate can be
    // detected below.
    const std::uint32_t bufferBefore = host_->latencyCache().bufferSize;
    if (reread) rereadSettings();
    const LatencyInfo& latency = host_->latencyCache();
    menuSampleRate->setText(formatText("%u Hz", latency.sampleRate));
    readOnlyLatency->setText(latencyText(latency));
    // Passes false because the caches were just read, or deliberately left as they were.
    if (host_->latencyCache().bufferSize != bufferBefore) updateProcessBufferDisplay(false);
}

void AudioSettingsTab::updateProcessBufferDisplay(bool reread) {
    if (!connected()) {
        menuProcessBuffer->setText(placeholderText());
        return;
    }
    if (reread) rereadSettings();
    // A custom size (preset -1) leaves the dropdown's text as it was.
    const auto size = presetBufferSize(host_->latencyCache().sampleRate, host_->bufferCache().presetIndex);
    if (!size) return;
    menuProcessBuffer->setText(formatText("%u samples", *size));
    // The latency depends on the buffer size, so it is redrawn after every size shown.
    updateLatencyDisplay();
}

void AudioSettingsTab::updateUsbBufferDisplay(bool reread) {
    if (!connected()) {
        menuUSBBuffer->setText(placeholderText());
        return;
    }
    if (reread) rereadSettings();
    menuUSBBuffer->setText(formatText("%u ms", host_->bufferCache().usbBufferMs));
    updateLatencyDisplay();
}

void AudioSettingsTab::updateLatencyDisplay() {
    if (!connected()) {
        readOnlyLatency->setText(placeholderText());
        return;
    }
    readOnlyLatency->setText(latencyText(host_->latencyCache()));
    // Every latency redraw while connected notifies the host, including those reached through the
    // buffer displays.
    host_->onSettingsChanged();
}

void AudioSettingsTab::updateProcessingStateDisplay() {
    if (!connected()) {
        readOnlyProcessingState->setText(placeholderText());
        return;
    }
    // Unlike the other values, the status is read anew on each call, which is what tick relies on.
    host_->readStatus();
    readOnlyProcessingState->setText(processingStateName(host_->statusCache().processingState));
}

void AudioSettingsTab::refresh() {
    if (!connected()) {
        for (const auto& menu : {menuSampleRate, menuProcessBuffer, menuUSBBuffer})
            menu->setText(placeholderText());
        readOnlyProcessingState->setText(placeholderText());
        readOnlyLatency->setText(placeholderText());
        return;
    }
    // All four redraws use the caches as they stand; only the processing state is read from the
    // device.
    updateRateDisplay(false);
    updateProcessingStateDisplay();
    updateProcessBufferDisplay(false);
    updateUsbBufferDisplay(false);
}

void AudioSettingsTab::setConnected(bool on) {
    // Compares with the effective enabled state, so repeating the current state skips both the
    // re-enable and the refresh.
    if (barProcessing->isEffectivelyEnabled() == on) return;
    barProcessing->setEnabled(on);
    barDeviceMonitor->setEnabled(on);
    refresh();
}

void AudioSettingsTab::tick() {
    updateProcessingStateDisplay();
}

void AudioSettingsTab::onShow() {
    if (connected()) host_->showInfo(kLevelOk, kInfoConnected, false);
}

void AudioSettingsTab::fillSampleRateMenu() {
    auto menu = menuSampleRate->getMenu();
    // The menu is cleared before the connection check, so while disconnected it opens empty
    // instead of with stale items.
    menu->items.clear();
    if (!connected()) return;
    for (std::uint32_t rate : sampleRateChoices())
        menu->addItem(formatText("%u", rate), [this, rate] { selectSampleRate(rate); });
}

void AudioSettingsTab::fillProcessBufferMenu() {
    auto menu = menuProcessBuffer->getMenu();
    menu->items.clear();
    if (!connected()) return;
    // The rate is read fresh so the sizes match the device's current rate and not a stale cache.
    host_->readLatencyInfo();
    for (const ProcessBufferChoice& choice : processBufferChoices(host_->latencyCache().sampleRate)) {
        // Indices from processBufferChoices are never negative, so this cast keeps the value
        // unchanged.
        const auto index = static_cast<std::uint32_t>(choice.presetIndex);
        menu->addItem(formatText("%u samples", choice.size), [this, index] { selectProcessBuffer(index); });
    }
}

void AudioSettingsTab::fillUsbBufferMenu() {
    auto menu = menuUSBBuffer->getMenu();
    menu->items.clear();
    if (!connected()) return;
    for (std::uint32_t ms : usbBufferChoices())
        menu->addItem(formatText("%u ms", ms), [this, ms] { selectUsbBuffer(ms); });
}

void AudioSettingsTab::selectSampleRate(std::uint32_t rate) {
    // Neither the display nor the info line changes when the device rejects the rate.
    if (!connected() || !host_->device()->setSampleRate(rate)) return;
    updateRateDisplay(true);
    host_->showInfo(kLevelOk, kInfoConnected, false);
}

void AudioSettingsTab::selectProcessBuffer(std::uint32_t presetIndex) {
    if (!connected()) return;
    // The config is re-read first so bufferSize and usbBufferMs go back to the device unchanged
    // and only the preset differs.
    host_->readBufferConfig();
    const BufferConfig& cached = host_->bufferCache();
    const BufferConfig config{static_cast<std::int32_t>(presetIndex), cached.bufferSize, cached.usbBufferMs};
    if (!host_->device()->setBufferConfig(config)) return;
    updateProcessBufferDisplay(true);
    host_->showInfo(kLevelOk, kInfoConnected, false);
}

void AudioSettingsTab::selectUsbBuffer(std::uint32_t ms) {
    if (!connected()) return;
    host_->readBufferConfig();
    const BufferConfig& cached = host_->bufferCache();
    // The preset and size are sent back as read, so only the USB buffer length changes.
    if (!host_->device()->setBufferConfig({cached.presetIndex, cached.bufferSize, ms})) return;
    updateUsbBufferDisplay(true);
    rereadSettings();
    // The check uses the latency cache as read after the new USB buffer took effect.
    const LatencyInfo& latency = host_->latencyCache();
    // For example, 10 ms at 48000 Hz needs 480 frames, so a 256-frame process buffer triggers a
    // search for a preset of at least 480.
    const std::uint32_t minimum = minimumProcessBuffer(ms, latency.sampleRate);
    if (latency.bufferSize >= minimum) {
        host_->showInfo(kLevelOk, kInfoConnected, false);
        return;
    }
    // The process buffer is never left shorter than the USB buffer.
    const auto preset = presetCovering(latency.sampleRate, minimum);
    // When no offered preset is long enough, the process buffer stays short and no info message is
    // shown.
    if (!preset) return;
    // selectProcessBuffer shows the connected info on success, and the hint then replaces it.
    selectProcessBuffer(static_cast<std::uint32_t>(*preset));
    host_->showInfo(kLevelHint, kInfoProcessBufferAdapted, false);
}
