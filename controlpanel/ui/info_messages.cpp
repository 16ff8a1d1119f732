/*
 * Holds the info bar's message texts by id and the look of each level. The table is built during
 * static initialization, and withProductName puts the product name in place of "%1%" in the texts
 * that need it. infoLevelLook gives the style for the bar's background and icon, and whether the
 * icon, the lock and SAVE/CANCEL show. InfoBar::render reads both.
 */
#include "info_messages.h"

namespace {

// Works on its own copy of the text and returns it with every placeholder replaced.
std::u16string withProductName(std::u16string text) {
    static constexpr std::u16string_view kPlaceholder = u"%1%";
    // The search restarts just past the inserted name, so text inside the name is never searched
    // again. Example: two "%1%" in a text give two names.
    for (std::size_t at = text.find(kPlaceholder); at != std::u16string::npos;
         at = text.find(kPlaceholder, at + std::char_traits<char16_t>::length(kProductName)))
        text.replace(at, kPlaceholder.size(), kProductName);
    return text;
}

}  // namespace

// An id that is not in this map leaves the bar's current text in place. A "\n" starts a new line
// in the word-wrapped label.
const std::map<std::int32_t, std::u16string> infoMessages = {
    {kInfoConnected, u"Interface connected."},
    {kInfoNoDevice, withProductName(u"No %1% found. Please make sure that the interface is plugged in.")},
    {kInfoSyncEstablished, u"Synchronization to external digital device established."},
    {kInfoSyncFailed,
     u"Synchronization to external digital device could not be established. Device switched back to internal "
     u"sync.\nPlease try again after making sure that the digital input is connected and the external device "
     u"is running."},
    {kInfoChannelSetupCurrent,
     u"Here you can change the Input Sensitivity and Direct Thru settings. Note that changes made on this "
     u"tab "
     u"will be lost\nafter restarting the device. Please use the Startup tab to set up the default startup "
     u"configuration."},
    {kInfoStartupLocked, u"Click the lock to make changes."},
    {kInfoStartupUnlocked, u"Confirm your new default startup configuration."},
    {kInfoDropoutsRaiseBuffer,
     u"Audio dropouts have been detected. This computer can not process all audio in real time.\nTry "
     u"increasing the USB Buffer Size to the next higher setting and check the Troubleshooting Guide."},
    {kInfoDropoutsUnsuitable,
     u"Audio dropouts have been detected. This computer can not process all audio in real time.\nThis "
     u"computer is most likely not suitable for realtime Audio."},
    {kInfoProcessBufferAdapted,
     u"Process Buffer was adapted to meet the USB Buffer. Increase Process Buffer if you still encounter "
     u"audio "
     u"problems."},
    {kInfoUsbDataErrors,
     u"USB connection error detected. This could be caused by a defective or very long USB cable."},
    {kInfoNoProblems, u"No critical audio problems detected so far."},
    {kInfoLatencyRaiseBuffer,
     u"Audio performance problems detected. This is most likely caused by your computer configuration.\nTry "
     u"increasing the USB Buffer Size to the next higher setting and check the Troubleshooting Guide."},
    {kInfoLatencyUnsuitable,
     u"Audio performance problems detected. This is most likely caused by your computer configuration.\nThis "
     u"computer is most likely not suitable for realtime Audio."},
    {kInfoPanic,
     u"No streaming possible. Please try to disconnect and reconnect the device or reboot your computer."},
    {kInfoDriverBusy,
     withProductName(u"The %1% driver is busy. Please wait a moment or close other programs that use the "
                     u"interface.")},
    {kInfoDriverFailed,
     withProductName(u"The %1% driver could not get the resources it needs. Please disconnect and reconnect "
                     u"the device or reboot your computer.")},
};

InfoLevelLook infoLevelLook(std::int32_t level) {
    switch (level) {
        case kLevelOk:
            // The fields are style, icon, lock, saveAndCancel. Ok and error show only the icon;
            // hint shows only the text, in the info style.
            return {u"ok", true, false, false};
        case kLevelError:
            return {u"error", true, false, false};
        case kLevelHint:
            return {u"info", false, false, false};
        case kLevelLocked:
            // Locked shows the lock in the info style; unlocked adds SAVE and CANCEL in the error
            // style.
            return {u"info", false, true, false};
        case kLevelUnlocked:
            return {u"error", false, true, true};
        default:
            // Any other level shows the ok style with the lock.
            return {u"ok", false, true, false};
    }
}
