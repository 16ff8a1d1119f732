#include "engine_probe.h"

#include "probe_driver.h"
#include "scoped_spin_lock.h"

#include <atomic>
#include <mutex>

namespace drvtest {
namespace {

class EngineProbeDevice : public VelmoDevice {
public:
    EngineView view() {
        EngineView v;
        v.state = std::atomic_ref(streamingState_).load(std::memory_order_acquire);
        v.panic = panicking();
        v.inputUsbErrors = std::atomic_ref(inputUsbErrors_).load(std::memory_order_acquire);
        v.outputUsbErrors = std::atomic_ref(outputUsbErrors_).load(std::memory_order_acquire);
        v.inputDataErrors = std::atomic_ref(inputDataErrors_).load(std::memory_order_acquire);
        v.outputUnderruns = std::atomic_ref(outputUnderruns_).load(std::memory_order_acquire);
        v.feedbackValue = std::atomic_ref(feedbackValue_).load(std::memory_order_acquire);
        v.sampleRate = settings_.sampleRate();
        v.input = queueView(audioIn_);
        v.output = queueView(audioOut_);
        v.feedback = queueView(audioFB_);
        ScopedSpinLock hold(clients_.lock());
        v.registeredClients = clients_.registeredCount();
        v.activeClients = ULONG(clients_.activeCountLocked());
        return v;
    }

    bool exchangeKSClientAudio(AudioBuffer& input, AudioBuffer& output, ULONG, ULONG frames) override {
        std::lock_guard guard(ksLock_);
        if (input.positionsValid()) {
            const ULONG taken = frames < input.fill() ? frames : input.fill();
            input.readPos = (input.readPos + taken) % input.capacity;
            ksInputFrames_ += taken;
        }
        if (!output.positionsValid() || !ksAnswers_) return true;
        for (ULONG f = 0; f < frames && output.room() > 0; ++f) {
            for (ULONG c = 0; c < output.channels; ++c)
                output.channelData[c][output.writePos] = c < ksOutput_.size() ? ksOutput_[c] : 0;
            output.writePos = (output.writePos + 1) % output.capacity;
        }
        return true;
    }

    void setKSOutput(const std::vector<std::int32_t>& values) {
        std::lock_guard guard(ksLock_);
        ksOutput_ = values;
    }
    void setKSAnswering(bool answers) {
        std::lock_guard guard(ksLock_);
        ksAnswers_ = answers;
    }
    bool resizeMix(ULONG frames) {
        // Only a running stream mixes.
        if (std::atomic_ref(streamingState_).load(std::memory_order_acquire) != 0) return false;
        return mixBuffer_.init(settings_.format().numOutputs, frames);
    }
    std::uint64_t ksInputFrames() {
        std::lock_guard guard(ksLock_);
        return ksInputFrames_;
    }
    std::optional<RingCounters> firstRing() {
        ScopedSpinLock hold(clients_.lock());
        for (AudioClient* client = clients_.firstLocked(); client; client = client->next)
            if (client->kind == AudioClient::kUserMode && client->ring.isAttached())
                return RingCounters{client->ring.inputPeriods(), client->ring.outputPeriods()};
        return std::nullopt;
    }
    void setFeedback(ULONG value) { std::atomic_ref(feedbackValue_).store(value, std::memory_order_release); }
    LONG clamped() { return audioOut_.queue.clampedPackets(); }
    void setFormat(ULONG deviceFormat) {
        StreamFormat format = settings_.format();
        format.deviceFormat = deviceFormat;
        settings_.setFormatLocked(format);
    }

private:
    static QueueView queueView(USBAudioPipe& pipe) {
        return {pipe.queue.sentCounter(), pipe.queue.completedCounter(),
                std::atomic_ref(pipe.completions).load(std::memory_order_acquire)};
    }

    std::mutex ksLock_;
    std::vector<std::int32_t> ksOutput_;
    std::uint64_t ksInputFrames_ = 0;
    bool ksAnswers_ = true;
};

EngineProbeDevice* probeOf(void* frameworkDevice) {
    return probeDeviceOf<EngineProbeDevice>(frameworkDevice);
}

}  // namespace

void* engineProbeDriverEntry() {
    return reinterpret_cast<void*>(&probeDriverEntry<EngineProbeDevice>);
}
void* feedbackPacedProbeDriverEntry() {
    return reinterpret_cast<void*>(&probeDriverEntry<EngineProbeDevice, 0>);
}

EngineView engineView(void* frameworkDevice) {
    EngineProbeDevice* device = probeOf(frameworkDevice);
    return device ? device->view() : EngineView{};
}

std::uint32_t startStreaming(void* frameworkDevice, std::uint32_t sampleRate) {
    EngineProbeDevice* device = probeOf(frameworkDevice);
    return device ? std::uint32_t(device->startAudioStreaming(sampleRate))
                  : std::uint32_t(STATUS_NO_SUCH_DEVICE);
}

std::uint32_t stopStreaming(void* frameworkDevice, bool deactivateUserClients) {
    EngineProbeDevice* device = probeOf(frameworkDevice);
    return device ? std::uint32_t(device->stopAudioStreaming(deactivateUserClients))
                  : std::uint32_t(STATUS_NO_SUCH_DEVICE);
}

void registerKSClient(void* frameworkDevice, std::uint32_t sampleRate) {
    if (EngineProbeDevice* device = probeOf(frameworkDevice)) device->registerKSClient(sampleRate);
}

void setKSClientOutput(void* frameworkDevice, const std::vector<std::int32_t>& values) {
    if (EngineProbeDevice* device = probeOf(frameworkDevice)) device->setKSOutput(values);
}

std::uint64_t ksClientInputFrames(void* frameworkDevice) {
    EngineProbeDevice* device = probeOf(frameworkDevice);
    return device ? device->ksInputFrames() : 0;
}

void setKSClientAnswering(void* frameworkDevice, bool answers) {
    if (EngineProbeDevice* device = probeOf(frameworkDevice)) device->setKSAnswering(answers);
}

bool resizeMixBuffer(void* frameworkDevice, std::uint32_t frames) {
    EngineProbeDevice* device = probeOf(frameworkDevice);
    return device && device->resizeMix(frames);
}

std::optional<RingCounters> firstClientRing(void* frameworkDevice) {
    EngineProbeDevice* device = probeOf(frameworkDevice);
    return device ? device->firstRing() : std::nullopt;
}

void setFeedbackValue(void* frameworkDevice, std::uint32_t value) {
    if (EngineProbeDevice* device = probeOf(frameworkDevice)) device->setFeedback(value);
}

std::int32_t clampedOutputPackets(void* frameworkDevice) {
    EngineProbeDevice* device = probeOf(frameworkDevice);
    return device ? device->clamped() : 0;
}

void setDeviceFormat(void* frameworkDevice, std::uint32_t format) {
    if (EngineProbeDevice* device = probeOf(frameworkDevice)) device->setFormat(format);
}

}  // namespace drvtest
