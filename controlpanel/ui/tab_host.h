// What the tabs of the control panel need from the panel that hosts them: the device, the last
// records the panel read from it, the info bar and a few panel-wide actions. The root panel
// implements it; a tab never owns it.
#pragma once

#include <hvaudio_protocol.h>

class AudioInterfaceDevice;

class TabHost {
public:
    // The tab pages, which are also the pages of the panel's tab stack.
    enum eTab : int { kAudioSettingsTab = 0, kDiagnosticsTab = 1, kChannelSetupTab = 2 };

    virtual ~TabHost() = default;

    // True when a device object exists and its interface is open; asked before each device call.
    virtual bool isDeviceConnected() const = 0;
    virtual AudioInterfaceDevice* device() const = 0;
    virtual int currentTab() const = 0;

    // The records as last read; the read operations refresh them and return the read's success.
    virtual const LatencyInfo& latencyCache() const = 0;
    virtual const BufferConfig& bufferCache() const = 0;
    virtual const DeviceStatus& statusCache() const = 0;
    virtual bool readLatencyInfo() = 0;
    virtual bool readBufferConfig() = 0;
    virtual bool readStatus() = 0;

    // Info bar messages: a level (0 ok, 1 error, 2 hint, 3 locked, 4 unlocked) and a message id.
    virtual void showInfo(int level, int messageId, bool hold) = 0;
    virtual void clearInfo() = 0;

    // After every latency recomputation: the drop-out watch and the latency test start over.
    virtual void onSettingsChanged() = 0;
    // While an edit must be finished on the shown tab, only its tab button stays usable.
    virtual void setTabButtonsEnabled(bool on) = 0;
    // Re-style and repaint the whole panel (a tab changed its size).
    virtual void relayout() = 0;
    virtual void openTroubleshootingGuide() = 0;
};
