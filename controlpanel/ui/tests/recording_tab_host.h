// The panel side of the tabs in their tests: the caches and reads over a real device object, and a
// record of the info bar messages and panel actions the tabs asked for.
#pragma once

#include "dropout_watch.h"
#include "tab_host.h"

#include <hwa/audio_interface_device.h>

#include <functional>
#include <vector>

// Test double for TabHost. Each read asks the device and fills the public cache that the matching
// getter returns, so a test can preset latency, buffer or status, or let a read overwrite them.
// Every info request and clear is appended to messages in call order.
class RecordingTabHost : public TabHost {
public:
    explicit RecordingTabHost(AudioInterfaceDevice* device) : device_(device) {}

    bool isDeviceConnected() const override { return device_ && device_->isConnected(); }
    AudioInterfaceDevice* device() const override { return device_; }
    int currentTab() const override { return tab; }

    const LatencyInfo& latencyCache() const override { return latency; }
    const BufferConfig& bufferCache() const override { return buffer; }
    const DeviceStatus& statusCache() const override { return status; }
    bool readLatencyInfo() override { return device_->readLatencyInfo(latency); }
    bool readBufferConfig() override { return device_->readBufferConfig(buffer); }
    bool readStatus() override { return device_->readStatus(status); }

    // The third argument is ignored; only level and message id are kept, in that order.
    void showInfo(int level, int messageId, bool) override { messages.push_back({level, messageId}); }
    void clearInfo() override {
        ++clears;
        // A clear is recorded as {0, 0} between the messages, so a test sees where it fell;
        // lastMessage returns {0, 0} right after one.
        messages.push_back({0, 0});
    }
    void onSettingsChanged() override {
        ++settingsChanges;
        // Counted even when no callback is set.
        if (settingsChanged) settingsChanged();
    }
    void setTabButtonsEnabled(bool on) override { tabButtonsEnabled = on; }
    void relayout() override { ++relayouts; }
    void openTroubleshootingGuide() override { ++guidesOpened; }

    // {-1, -1} means nothing was recorded, which differs from the {0, 0} of a clear.
    InfoMessage lastMessage() const { return messages.empty() ? InfoMessage{-1, -1} : messages.back(); }

    int tab = kAudioSettingsTab;
    LatencyInfo latency{};
    BufferConfig buffer{};
    DeviceStatus status{};
    std::vector<InfoMessage> messages;
    int clears = 0;
    int settingsChanges = 0;
    std::function<void()> settingsChanged;
    bool tabButtonsEnabled = true;
    int relayouts = 0;
    int guidesOpened = 0;

private:
    AudioInterfaceDevice* device_;
};
