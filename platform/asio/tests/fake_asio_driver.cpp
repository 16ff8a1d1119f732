// A stand-in ASIO driver for asiohost's tests: an in-process COM server whose "device" is a
// loopback with a fixed delay, run by a thread of its own at the stream's pace. What it does
// beside streaming comes from the environment:
//   HV_FAKE_ASIO_RESET_AFTER=N  asks the host for a reset after the N-th callback (once);
//   HV_FAKE_ASIO_DAMAGE_AT=N    changes one input sample of input 3 at stream sample N (once);
//   HV_FAKE_ASIO_STALL_AT=N     calls the N-th callback (from 0) 30 ms late, and the device plays
//                               silence in place of that period's output, as a real one would;
//   HV_FAKE_ASIO_HALT_AT=N      halts the stream for 300 ms before the N-th callback (once) and
//                               restarts it by itself, as a driver recovering from a streaming
//                               error: what was in flight is lost, and the host is asked to resync
//                               before the callback, whose position goes on from the previous one;
//   HV_FAKE_ASIO_BUFFER_AFTER=N changes the buffer size from 64 to 32 samples after the N-th
//                               callback (once) and asks the host for a reset.
#include <asio/asio.h>

#include <win32/objbase.h>
#include <win32/windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

// Builds a loopback ASIO driver as an in-process COM server: DllGetClassObject hands out the one
// Factory for kFakeClsid, and its CreateInstance makes a new FakeAsio each time. The host sets the
// driver up through the IASIO calls. createBuffers lays out the double buffers and one delay line
// per channel, and start runs stream() on a thread of its own. Each period that thread feeds every
// output back as input 100 samples later and calls the host's buffer switch. liveObjects counts
// the drivers alive, so the DLL can say when it may be unloaded.
#define FAKE_EXPORT extern "C" DECLSPEC_EXPORT

namespace {

// {6F1B8E2A-3C4D-4E5F-8A9B-0C1D2E3F4A5B}
constexpr CLSID kFakeClsid = {0x6F1B8E2A, 0x3C4D, 0x4E5F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x5B}};
constexpr LONG kChannels = 10;
constexpr LONG kBufferSize = 64;
constexpr LONG kChangedBufferSize = 32;  // below the loop's delay, as the loop needs
constexpr auto kHalt = std::chrono::milliseconds(300);
constexpr std::size_t kLoopDelay = 100;  // samples from an output to its input

// Raised in each FakeAsio's constructor and lowered after its last Release; DllCanUnloadNow reads
// it.
std::atomic<LONG> liveObjects{0};

// An unset variable gives -1, which neither the callback count nor the stream position ever
// equals, so that fault stays off.
long environmentNumber(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::strtol(value, nullptr, 10) : -1;
}

class FakeAsio final : public IASIO {
public:
    FakeAsio() { ++liveObjects; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        // The class id is accepted as an interface id too, so a host that asks for the driver by
        // its class id gets the IASIO.
        if (riid == IID_IUnknown || riid == kFakeClsid) {
            *object = static_cast<IASIO*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG count = --references_;
        if (count == 0) {
            // The stream thread must be joined before the object is freed, since it uses its
            // members until it ends.
            stop();
            delete this;
            --liveObjects;
        }
        return count;
    }

    ASIOBool init(void*) override { return ASIOTrue; }
    void getDriverName(char* name) override { std::strcpy(name, "Fake Loopback"); }
    LONG getDriverVersion() override { return 1; }
    void getErrorMessage(char* text) override { text[0] = 0; }
    ASIOError start() override {
        // A second start while running returns ASE_OK without a second thread; stop likewise joins
        // only when a thread was started.
        if (running_.exchange(true)) return ASE_OK;
        thread_ = std::thread([this] { stream(); });
        return ASE_OK;
    }
    ASIOError stop() override {
        if (!running_.exchange(false)) return ASE_OK;
        thread_.join();
        return ASE_OK;
    }
    ASIOError getChannels(LONG* in, LONG* out) override {
        *in = *out = kChannels;
        return ASE_OK;
    }
    ASIOError getLatencies(LONG* in, LONG* out) override {
        *in = 40;
        *out = 60;
        return ASE_OK;
    }
    ASIOError getBufferSize(LONG* minimum, LONG* maximum, LONG* preferred, LONG* granularity) override {
        *minimum = *maximum = *preferred = preferredSize_;
        *granularity = 0;
        return ASE_OK;
    }
    ASIOError canSampleRate(ASIOSampleRate rate) override {
        return rate == 44100 || rate == 48000 || rate == 96000 ? ASE_OK : ASE_NoClock;
    }
    ASIOError getSampleRate(ASIOSampleRate* rate) override {
        *rate = rate_;
        return ASE_OK;
    }
    ASIOError setSampleRate(ASIOSampleRate rate) override {
        if (canSampleRate(rate) != ASE_OK) return ASE_InvalidParameter;
        rate_ = rate;
        return ASE_OK;
    }
    ASIOError getClockSources(ASIOClockSource* clocks, LONG* count) override {
        clocks[0] = {0, -1, -1, ASIOTrue, "Loop"};
        *count = 1;
        return ASE_OK;
    }
    ASIOError setClockSource(LONG) override { return ASE_OK; }
    ASIOError getSamplePosition(ASIOSamples* position, ASIOTimeStamp* stamp) override {
        *position = {0, 0};
        *stamp = {0, 0};
        return ASE_OK;
    }
    ASIOError getChannelInfo(ASIOChannelInfo* info) override {
        if (info->channel < 0 || info->channel >= kChannels) return ASE_InvalidParameter;
        info->isActive = ASIOFalse;
        info->channelGroup = 0;
        info->type = ASIOSTInt32LSB;
        std::strcpy(info->name, info->isInput ? "Loop In" : "Loop Out");
        return ASE_OK;
    }
    ASIOError createBuffers(ASIOBufferInfo* infos, LONG count, LONG size, ASIOCallbacks* callbacks) override {
        // Only the size getBufferSize currently offers is taken, so after a resize the host must
        // ask again before creating buffers.
        if (size != preferredSize_ || !callbacks) return ASE_InvalidParameter;
        bufferSize_ = size;
        // Four blocks a channel, each bufferSize_ long: input half 0, output half 0, input half 1
        // and output half 1. For example, output channel 2 uses block 12 for half 0 and block 32
        // for half 1.
        memory_.assign(std::size_t(4) * kChannels * std::size_t(bufferSize_), 0);
        for (LONG i = 0; i < count; ++i) {
            ASIOBufferInfo& info = infos[i];
            if (info.channelNum < 0 || info.channelNum >= kChannels) return ASE_InvalidParameter;
            const std::size_t blockIndex =
                (info.isInput ? 0 : kChannels) + static_cast<std::size_t>(info.channelNum);
            info.buffers[0] = block(blockIndex);
            info.buffers[1] = block(blockIndex + 2 * kChannels);
        }
        callbacks_ = *callbacks;
        // The host's answer picks bufferSwitchTimeInfo, which carries the sample position, or
        // plain bufferSwitch.
        timeInfo_ = callbacks_.asioMessage(kAsioSupportsTimeInfo, 0, nullptr, nullptr) != 0;
        // Each line starts holding kLoopDelay zeros, so the first 100 input samples of a stream
        // are silence.
        for (auto& line : lines_) line.assign(kLoopDelay, 0);
        return ASE_OK;
    }
    ASIOError disposeBuffers() override {
        stop();
        memory_.clear();
        return ASE_OK;
    }
    ASIOError controlPanel() override { return ASE_NotPresent; }
    ASIOError future(LONG, void*) override { return ASE_NotPresent; }
    ASIOError outputReady() override { return ASE_NotPresent; }

private:
    LONG* block(std::size_t index) { return &memory_[index * std::size_t(bufferSize_)]; }

    void stream() {
        // Static, so each fault fires once per process, not once per stream: a driver recreated
        // after a reset does not repeat it.
        static std::atomic<bool> resetSent{false};
        static std::atomic<bool> damaged{false};
        static std::atomic<bool> resized{false};
        static std::atomic<bool> halted{false};
        const long resetAfter = environmentNumber("HV_FAKE_ASIO_RESET_AFTER");
        const long damageAt = environmentNumber("HV_FAKE_ASIO_DAMAGE_AT");
        const long stallAt = environmentNumber("HV_FAKE_ASIO_STALL_AT");
        const long haltAt = environmentNumber("HV_FAKE_ASIO_HALT_AT");
        const long resizeAfter = environmentNumber("HV_FAKE_ASIO_BUFFER_AFTER");
        // The stream keeps the size it was started with; a resize only takes effect once the host
        // recreates the buffers.
        const LONG size = bufferSize_;
        // For example, 64 samples at 48000 Hz make a period of about 1.33 ms.
        const auto period = std::chrono::duration<double>(size / rate_);
        auto next = std::chrono::steady_clock::now();
        long callbacks = 0;
        std::uint64_t position = 0;
        for (int half = 0; running_.load(); half ^= 1) {
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            std::this_thread::sleep_until(next);
            if (callbacks == haltAt && !halted.exchange(true)) {
                std::this_thread::sleep_for(kHalt);
                // Moving the deadline past the halt keeps the periods after it evenly paced,
                // without a burst of catch-up callbacks.
                next += kHalt;
                for (auto& line : lines_) line.assign(kLoopDelay, 0);
                callbacks_.asioMessage(kAsioResyncRequest, 0, nullptr, nullptr);
            }
            // Each period pops size samples from every line and later pushes size back, so a line
            // holds kLoopDelay samples at each period's start; this is why the buffer size must
            // not exceed 100.
            for (LONG c = 0; c < kChannels; ++c) {
                LONG* input = block(static_cast<std::size_t>(c + 2 * kChannels * half));
                for (LONG f = 0; f < size; ++f) {
                    input[f] = lines_[c].front();
                    lines_[c].pop_front();
                }
            }
            // The damage lands in the period whose samples cover damageAt. For example, damageAt
            // 130 with size 64 hits the period at position 128, sample 2 of input channel 3.
            if (damageAt >= 0 && position <= std::uint64_t(damageAt) &&
                std::uint64_t(damageAt) < position + std::uint64_t(size) && !damaged.exchange(true))
                block(3 + 2 * kChannels * half)[damageAt - position] ^= 0x100;
            const bool stalled = callbacks == stallAt;
            // The input is already filled, so only the callback is late. The deadline is not
            // moved, so the next periods follow at once until the stream is back on pace.
            if (stalled) std::this_thread::sleep_for(std::chrono::milliseconds(30));
            if (timeInfo_) {
                ASIOTime time{};
                // The 64-bit position is split into high and low 32-bit words.
                time.timeInfo.samplePosition = {static_cast<ULONG>(position >> 32),
                                                static_cast<ULONG>(position)};
                time.timeInfo.flags = kSamplePositionValid;
                callbacks_.bufferSwitchTimeInfo(&time, half, ASIOTrue);
            } else {
                callbacks_.bufferSwitch(half, ASIOTrue);
            }
            for (LONG c = 0; c < kChannels; ++c) {
                const LONG* output = block(static_cast<std::size_t>(kChannels + c + 2 * kChannels * half));
                // A stalled period's output is taken as silence, so 100 samples later the host
                // reads zeros for it.
                if (stalled)
                    lines_[c].insert(lines_[c].end(), std::size_t(size), 0);
                else
                    lines_[c].insert(lines_[c].end(), output, output + size);
            }
            position += std::uint64_t(size);
            // The count is raised first, so RESET_AFTER=5 asks for the reset right after the fifth
            // callback, while HALT_AT and STALL_AT count from 0.
            if (++callbacks == resetAfter && !resetSent.exchange(true))
                callbacks_.asioMessage(kAsioResetRequest, 0, nullptr, nullptr);
            if (callbacks == resizeAfter && !resized.exchange(true)) {
                // getBufferSize and createBuffers now offer 32, and the reset request makes the
                // host rebuild the buffers at that size.
                preferredSize_ = kChangedBufferSize;
                callbacks_.asioMessage(kAsioResetRequest, 0, nullptr, nullptr);
            }
        }
    }

    std::atomic<ULONG> references_{1};
    std::atomic<bool> running_{false};
    std::thread thread_;
    double rate_ = 48000;
    // Atomic because the stream thread changes it while host calls read it.
    std::atomic<LONG> preferredSize_{kBufferSize};
    LONG bufferSize_ = kBufferSize;  // of the buffers created
    std::vector<LONG> memory_;
    // One delay line per channel, from that channel's output to its input.
    std::deque<LONG> lines_[kChannels];
    ASIOCallbacks callbacks_{};
    bool timeInfo_ = false;
};

class Factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is a static object that lives as long as the DLL, so its reference count is not
    // kept.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        // A new driver starts with one reference, and a successful QueryInterface adds one.
        // Release then leaves the caller's single reference; if the query fails, Release drops the
        // count to zero and deletes the driver.
        auto* driver = new FakeAsio;
        const HRESULT result = driver->QueryInterface(riid, object);
        driver->Release();
        return result;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory factory;

}  // namespace

FAKE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
    if (!(clsid == kFakeClsid)) return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(riid, object);
}

FAKE_EXPORT HRESULT DllCanUnloadNow() {
    return liveObjects.load() == 0 ? S_OK : S_FALSE;
}
