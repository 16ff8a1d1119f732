#include "audio_settings_tab.h"

AudioSettingsTab::~AudioSettingsTab() = default;

void AudioSettingsTab::setConnected(bool on) {
    connected = on;
}
void AudioSettingsTab::refresh() {
    ++refreshes;
}
void AudioSettingsTab::tick() {
    ++ticks;
}
void AudioSettingsTab::onShow() {
    ++shows;
}
