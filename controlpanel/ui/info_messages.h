// The info bar's messages: the text of every message id and the look of every level.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// Ids of the info bar's message table.
enum InfoMessageId : std::int32_t {
    kInfoConnected = 0,
    kInfoNoDevice = 1,
    kInfoSyncEstablished = 2,
    kInfoSyncFailed = 3,
    kInfoChannelSetupCurrent = 4,
    kInfoStartupLocked = 5,
    kInfoStartupUnlocked = 6,
    kInfoDropoutsRaiseBuffer = 7,
    kInfoDropoutsUnsuitable = 8,
    kInfoProcessBufferAdapted = 9,
    kInfoUsbDataErrors = 10,
    kInfoNoProblems = 11,
    kInfoLatencyRaiseBuffer = 12,
    kInfoLatencyUnsuitable = 13,
    kInfoPanic = 14,
    kInfoDriverBusy = 15,
    kInfoDriverFailed = 16,
};

// Message levels: they decide the look and which of the bar's parts show.
enum InfoLevel : std::int32_t {
    kLevelOk = 0,
    kLevelError = 1,
    kLevelHint = 2,
    kLevelLocked = 3,
    kLevelUnlocked = 4,
};

// The name the messages give the interface.
inline constexpr char16_t kProductName[] = u"Korvane Velmo";

// Built once at start-up, with the product name in place of "%1%".
extern const std::map<std::int32_t, std::u16string> infoMessages;

// What one level shows.
struct InfoLevelLook {
    const char16_t* style;  // the bar's "background" and the icon's "icon" attribute
    bool icon;
    bool lock;
    bool saveAndCancel;
};
InfoLevelLook infoLevelLook(std::int32_t level);
