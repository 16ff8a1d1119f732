// A driver object on a test machine: the driver host running the device access layer's test
// driver with one audio interface plugged, the foundation library started on the test's thread
// (so device arrivals and removals reach the driver when the test pumps messages), and a handle
// of the test's own for the test driver's controls and for setting changes "from another
// program".
#pragma once

#include "kernel_side.h"
#include "test_host.h"

#include <driver_core.h>

#include "fake_driver_control.h"
#include "host_machine.h"

#include <gtest/gtest.h>

#include <memory>

namespace asiotest {

using HV::HWA2::test::FakeDevice;
using HV::HWA2::test::FakeDriverControl;
using HV::HWA2::test::HostMachine;

// Statuses the test driver is told to fail requests with (user mode has no NTSTATUS names).
inline constexpr std::int32_t kStatusUnsuccessful = static_cast<std::int32_t>(0xC0000001);
inline constexpr std::int32_t kStatusInvalidParameter = static_cast<std::int32_t>(0xC000000D);

// The test driver starts at 48000 Hz with a process buffer of 256 samples.
inline constexpr LONG kFakeBufferSize = 256;

class DriverFixture : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(machine_.started()); }
    void TearDown() override { driver_.reset(); }

    void plug() {
        number_ = machine_.plug(device_);
        ASSERT_NE(number_, 0);
        control_ = std::make_unique<FakeDriverControl>(HostMachine::audioPath(device_));
    }

    // A device plugged and a driver initialised on it.
    void initDriver() {
        plug();
        driver_ = std::make_unique<DriverCore>();
        ASSERT_EQ(driver_->init(), ASIOTrue);
    }

    // Buffers for every channel of both directions (inputs first).
    ASIOError createAllBuffers(LONG bufferSize = kFakeBufferSize) {
        for (LONG c = 0; c < 10; ++c) {
            infos_[c] = {ASIOTrue, c, {nullptr, nullptr}};
            infos_[10 + c] = {ASIOFalse, c, {nullptr, nullptr}};
        }
        return driver_->createBuffers(infos_, 20, bufferSize, host_.callbacks());
    }

    // Initialised, buffers for all channels, started, and the ring's counters set as a mapping
    // sets them.
    void startStreaming() {
        ASSERT_NO_FATAL_FAILURE(initDriver());
        ASSERT_EQ(createAllBuffers(), ASE_OK);
        ASSERT_EQ(driver_->start(), ASE_OK);
        kernel_ = std::make_unique<KernelSide>(driver_->ring(), driver_->periodEvent());
        kernel_->resetCounters();
    }

    LONG* hostInput(LONG channel, LONG half) const {
        return static_cast<LONG*>(infos_[channel].buffers[half]);
    }
    LONG* hostOutput(LONG channel, LONG half) const {
        return static_cast<LONG*>(infos_[10 + channel].buffers[half]);
    }

    // Sends a request on a handle of the test's own, as another program would.
    bool sendToDevice(std::uint32_t code, const void* input, DWORD inputSize) {
        HANDLE handle = CreateFileW(HostMachine::audioPath(device_).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return false;
        LatencyInfo reply{};
        DWORD returned = 0;
        const BOOL ok = DeviceIoControl(handle, code, const_cast<void*>(input), inputSize, &reply,
                                        sizeof reply, &returned, nullptr);
        CloseHandle(handle);
        return ok != FALSE;
    }

    HostMachine machine_;
    FakeDevice device_;
    int number_ = 0;
    std::unique_ptr<FakeDriverControl> control_;
    TestHost host_;
    ASIOBufferInfo infos_[20] = {};
    std::unique_ptr<DriverCore> driver_;
    std::unique_ptr<KernelSide> kernel_;
};

}  // namespace asiotest
