// A device-notification listener that writes down every call and can act inside one.
#pragma once

#include <gp/device_notification.h>

#include <functional>
#include <string>
#include <vector>

namespace HV::GP::test {

// Notes each notification as a short text in calls and, when built with a journal, also appends it
// prefixed with this listener's name, so listeners sharing one journal show the order in which
// they were called.
class RecordingListener : public DeviceNotificationListener {
public:
    explicit RecordingListener(std::string name, std::vector<std::string>* journal = nullptr)
        : name_(std::move(name)), journal_(journal) {}

    void onDeviceChange(bool removed) override { note(std::string("device ") + (removed ? "out" : "in")); }
    void onDeviceInterfaceChange(bool removed, const DEV_BROADCAST_DEVICEINTERFACE_W* broadcast) override {
        std::string path;
        // Each UTF-16 unit is cut to one char, and copying stops at the terminator or after 200
        // characters, which is enough to match paths in test text.
        for (const WCHAR* c = broadcast->dbcc_name; *c != 0 && path.size() < 200; ++c) {
            path.push_back(static_cast<char>(*c));
        }
        note(std::string("interface ") + (removed ? "out " : "in ") + path);
    }
    void onVolumeChange(bool removed, const char16_t* drive) override {
        // Only the first unit of the drive name is kept, so drive E gives "volume in E".
        note(std::string("volume ") + (removed ? "out " : "in ") + static_cast<char>(drive[0]));
    }

    // Runs once, inside the first call whose text starts with `prefix`.
    void actOnce(std::string prefix, std::function<void()> action) {
        prefix_ = std::move(prefix);
        action_ = std::move(action);
    }

    std::vector<std::string> calls;

private:
    void note(const std::string& call) {
        calls.push_back(call);
        if (journal_ != nullptr) {
            journal_->push_back(name_ + ": " + call);
        }
        // rfind from position 0 only tests whether call starts with prefix_; an empty prefix
        // matches every call.
        if (action_ && call.rfind(prefix_, 0) == 0) {
            // The action is moved out and action_ cleared before it runs, so a notification raised
            // from inside the action does not run it a second time, and the action may call
            // actOnce to arm a new one.
            auto action = std::move(action_);
            action_ = nullptr;
            action();
        }
    }

    std::string name_;
    std::vector<std::string>* journal_;
    std::string prefix_;
    std::function<void()> action_;
};

}  // namespace HV::GP::test
