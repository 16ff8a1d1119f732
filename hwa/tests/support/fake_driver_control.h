// A test's own handle on a device of the test driver, for its control codes: how single requests
// are answered, what reached the driver, the release of held requests.
#pragma once

#include "fake_velmo_protocol.h"

#include <win32/windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace HV::HWA2::test {

// Opened for blocking I/O, so each control call below returns only after the driver has answered
// it; every failure is recorded as a test expectation failure rather than returned or thrown.
class FakeDriverControl {
public:
    // Without FILE_FLAG_OVERLAPPED, calls on this handle block until the driver completes them. A
    // failed open still builds the object, and each later send then fails.
    explicit FakeDriverControl(const std::u16string& path)
        : handle_(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr)) {
        EXPECT_NE(handle_, INVALID_HANDLE_VALUE) << "the test driver's device is not there";
    }
    ~FakeDriverControl() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    FakeDriverControl(const FakeDriverControl&) = delete;
    FakeDriverControl& operator=(const FakeDriverControl&) = delete;

    // Packs all five settings into one Quirk and sends it with kSetQuirk. The named helpers below
    // only preset it, e.g. refuse(code, s) sends {code, kAnswer, s, kNormalReply, 0}.
    void quirk(std::uint32_t code, std::uint32_t mode, std::int32_t status = 0,
               std::uint32_t replyLength = fakevelmo::kNormalReply, std::uint32_t holdMs = 0) {
        fakevelmo::Quirk quirk{code, mode, status, replyLength, holdMs};
        EXPECT_TRUE(send(fakevelmo::kSetQuirk, &quirk, sizeof quirk, nullptr, 0));
    }
    void refuse(std::uint32_t code, std::int32_t status) { quirk(code, fakevelmo::kAnswer, status); }
    void shortReply(std::uint32_t code, std::uint32_t bytes) { quirk(code, fakevelmo::kAnswer, 0, bytes); }
    void normal(std::uint32_t code) { quirk(code, fakevelmo::kAnswer); }
    void hold(std::uint32_t code) { quirk(code, fakevelmo::kHold); }
    // Passes `ms` as the hold time, with status and reply length both 0.
    void holdPastCancel(std::uint32_t code, std::uint32_t ms) {
        quirk(code, fakevelmo::kHoldUncancelable, 0, 0, ms);
    }

    fakevelmo::Log log() {
        // Zero-initialised, so a failed read yields an all-zero Log beside its expectation
        // failure.
        fakevelmo::Log log{};
        EXPECT_TRUE(send(fakevelmo::kReadLog, nullptr, 0, &log, sizeof log));
        return log;
    }
    void releaseHeld() { EXPECT_TRUE(send(fakevelmo::kReleaseHeld, nullptr, 0, nullptr, 0)); }
    void setCounters(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        // Sent as one 16-byte array, in argument order.
        const std::uint32_t counters[4] = {a, b, c, d};
        EXPECT_TRUE(send(fakevelmo::kSetCounters, counters, sizeof counters, nullptr, 0));
    }
    void setProcessingState(std::uint32_t state) {
        EXPECT_TRUE(send(fakevelmo::kSetProcessingState, &state, sizeof state, nullptr, 0));
    }
    void setExtraLatency(std::uint32_t frames) {
        EXPECT_TRUE(send(fakevelmo::kSetExtraLatency, &frames, sizeof frames, nullptr, 0));
    }

private:
    bool send(std::uint32_t code, const void* input, DWORD inputSize, void* output, DWORD outputSize) {
        // The byte count is discarded; only success or failure reaches the caller.
        DWORD returned = 0;
        return DeviceIoControl(handle_, code, const_cast<void*>(input), inputSize, output, outputSize,
                               &returned, nullptr) != FALSE;
    }

    HANDLE handle_;
};

}  // namespace HV::HWA2::test
