// Each message of the info bar's table with the level and the tab its sender shows it with; the
// two messages no one sends, as errors on the first tab.
#pragma once

#include "info_messages.h"
#include "tab_host.h"

#include <cstdint>

namespace cpltest {

struct InfoSender {
    std::int32_t id;
    std::int32_t level;
    TabHost::eTab tab;
};

inline constexpr InfoSender kInfoSenders[] = {
    {kInfoConnected, kLevelOk, TabHost::kAudioSettingsTab},
    {kInfoNoDevice, kLevelError, TabHost::kAudioSettingsTab},
    {kInfoSyncEstablished, kLevelError, TabHost::kAudioSettingsTab},
    {kInfoSyncFailed, kLevelError, TabHost::kAudioSettingsTab},
    {kInfoChannelSetupCurrent, kLevelHint, TabHost::kChannelSetupTab},
    {kInfoStartupLocked, kLevelLocked, TabHost::kChannelSetupTab},
    {kInfoStartupUnlocked, kLevelUnlocked, TabHost::kChannelSetupTab},
    {kInfoDropoutsRaiseBuffer, kLevelError, TabHost::kDiagnosticsTab},
    {kInfoDropoutsUnsuitable, kLevelError, TabHost::kDiagnosticsTab},
    {kInfoProcessBufferAdapted, kLevelHint, TabHost::kAudioSettingsTab},
    {kInfoUsbDataErrors, kLevelError, TabHost::kDiagnosticsTab},
    {kInfoNoProblems, kLevelOk, TabHost::kDiagnosticsTab},
    {kInfoLatencyRaiseBuffer, kLevelError, TabHost::kDiagnosticsTab},
    {kInfoLatencyUnsuitable, kLevelError, TabHost::kDiagnosticsTab},
    {kInfoPanic, kLevelError, TabHost::kAudioSettingsTab},
    {kInfoDriverBusy, kLevelError, TabHost::kAudioSettingsTab},
    {kInfoDriverFailed, kLevelError, TabHost::kAudioSettingsTab},
};

}  // namespace cpltest
