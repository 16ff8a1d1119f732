#include "audio_settings_tab.h"

AudioSettingsTab::~AudioSettingsTab() = default;
