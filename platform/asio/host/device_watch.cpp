#include "device_watch.h"

#include <utility>

namespace {

const char* processingStateName(std::uint32_t state) {
    switch (state) {
        case kProcessingIdle:
            return "idle";
        case kProcessingStreaming:
            return "streaming";
        case kProcessingPanic:
            return "panic";
        default:
            return "unknown";
    }
}

}  // namespace

DeviceWatch::DeviceWatch(ReadStatus read, Present present, Reopen reopen)
    : read_(std::move(read)), present_(std::move(present)), reopen_(std::move(reopen)) {
    if (const std::optional<DeviceStatus> start = read_()) {
        counters_.emplace(*start);
        processingState_ = start->processingState;
        stateRead_ = true;
    }
}

void DeviceWatch::poll() {
    if (!counters_) return;
    if (!gone_) {
        const std::optional<DeviceStatus> now = read_();
        stateRead_ = now.has_value();
        if (now) {
            counters_->update(*now);
            processingState_ = now->processingState;
            return;
        }
        // A handle that died with a quick replug never answers again: a fresh one does.
        if (present_()) {
            reopen_();
            return;
        }
        gone_ = wentAway_ = true;
        counters_->deviceLost();
    }
    if (!present_() || !reopen_()) return;
    const std::optional<DeviceStatus> now = read_();
    if (!now) return;
    gone_ = false;
    stateRead_ = true;
    counters_->deviceReplaced();
    counters_->update(*now);
    processingState_ = now->processingState;
}

std::string DeviceWatch::presenceLine() const {
    if (!wentAway_) return {};
    return gone_ ? "device: unplugged during the stream, and not back"
                 : "device: unplugged during the stream, and plugged in again";
}

std::string DeviceWatch::underrunsLine() const {
    if (!counters_) return "underruns: unknown (the device cannot be asked)";
    const std::string count = std::to_string(counters_->counted().outputUnderruns);
    if (!wentAway_) return "underruns: " + count;
    return "underruns: at least " + count + " (what the device counted after it was last read, before " +
           (gone_ ? "it was unplugged, is lost)" : "it was unplugged and plugged in again, is lost)");
}

std::optional<std::string> DeviceWatch::driverLine() const {
    if (!counters_) return std::nullopt;
    if (gone_) return counters_->describe("unplugged");
    return counters_->describe(stateRead_ ? processingStateName(processingState_)
                                          : "unknown (the driver's status could not be read at the end)");
}

std::string DeviceWatch::errorsCounted() const {
    return counters_ ? counters_->errorsCounted() : std::string();
}
