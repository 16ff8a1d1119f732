// An ASIO host for the driver's tests: it answers the driver's questions about what it
// supports, records every callback (on whatever thread it came), and can act inside a callback
// the way real hosts do (stop the stream, run the whole reset cycle).
#pragma once

#include <asio/asio.h>

#include <win32/windows.h>

#include <functional>
#include <mutex>
#include <set>
#include <vector>

namespace asiotest {

struct BufferSwitchCall {
    LONG half;
    bool timeInfo;       // came as bufferSwitchTimeInfo
    ULONGLONG position;  // of the time information passed (time-info hosts)
    DWORD threadId;
};

struct MessageCall {
    LONG selector;
    LONG value;
};

class TestHost {
public:
    // The newest host receives the callbacks until it goes.
    TestHost() : previous_(current()) { current() = this; }
    ~TestHost() { current() = previous_; }
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // The selectors the host says it supports, and whether it takes the time information.
    std::set<LONG> supported = {kAsioResetRequest, kAsioBufferSizeChange, kAsioResyncRequest,
                                kAsioLatenciesChanged, kAsioEngineVersion};
    bool timeInfo = true;
    LONG engineVersion = 2;

    // Runs inside bufferSwitch (after it is recorded) with the half.
    std::function<void(LONG half)> onBufferSwitch;
    // Runs inside asioMessage for reset and buffer-size requests (after they are recorded).
    std::function<void(LONG selector)> onRequest;
    // Runs inside sampleRateDidChange (after it is recorded).
    std::function<void(double rate)> onRateChange;

    ASIOCallbacks* callbacks() { return &callbacks_; }

    std::vector<BufferSwitchCall> switches() {
        std::lock_guard guard(lock_);
        return switches_;
    }
    std::vector<MessageCall> requests() {
        std::lock_guard guard(lock_);
        return requests_;
    }
    std::vector<double> rateChanges() {
        std::lock_guard guard(lock_);
        return rates_;
    }

private:
    static TestHost*& current() {
        static TestHost* host = nullptr;
        return host;
    }

    void bufferSwitched(LONG half, const ASIOTime* time) {
        {
            std::lock_guard guard(lock_);
            switches_.push_back({half, time != nullptr, time ? asioValue(time->timeInfo.samplePosition) : 0,
                                 GetCurrentThreadId()});
        }
        if (onBufferSwitch) onBufferSwitch(half);
    }

    LONG message(LONG selector, LONG value) {
        switch (selector) {
            case kAsioSelectorSupported:
                return supported.count(value) ? 1 : 0;
            case kAsioEngineVersion:
                return engineVersion;
            case kAsioSupportsTimeInfo:
                return timeInfo ? 1 : 0;
            case kAsioResetRequest:
            case kAsioBufferSizeChange:
            case kAsioResyncRequest:
            case kAsioLatenciesChanged: {
                {
                    std::lock_guard guard(lock_);
                    requests_.push_back({selector, value});
                }
                if (onRequest) onRequest(selector);
                return 1;
            }
            default:
                return 0;
        }
    }

    static void bufferSwitch(LONG half, ASIOBool) { current()->bufferSwitched(half, nullptr); }
    static ASIOTime* bufferSwitchTimeInfo(ASIOTime* time, LONG half, ASIOBool) {
        current()->bufferSwitched(half, time);
        return nullptr;
    }
    static void sampleRateDidChange(ASIOSampleRate rate) {
        {
            std::lock_guard guard(current()->lock_);
            current()->rates_.push_back(rate);
        }
        if (current()->onRateChange) current()->onRateChange(rate);
    }
    static LONG asioMessage(LONG selector, LONG value, void*, double*) {
        return current()->message(selector, value);
    }

    TestHost* previous_;
    ASIOCallbacks callbacks_{&TestHost::bufferSwitch, &TestHost::sampleRateDidChange, &TestHost::asioMessage,
                             &TestHost::bufferSwitchTimeInfo};
    std::mutex lock_;
    std::vector<BufferSwitchCall> switches_;
    std::vector<MessageCall> requests_;
    std::vector<double> rates_;
};

}  // namespace asiotest
