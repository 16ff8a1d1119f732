// The whole chain in the test's process: the driver host on a virtual clock with the kernel
// driver (linked, so the clock can be gated on its streaming client), a Korvane Velmo on the
// simulated bus with its outputs looped back to its inputs, the ASIO driver module registered as
// hvregsvr32 registers it, and a host on the test's thread that loads it through COM.
#pragma once

#include "gated_clock_stepper.h"
#include "test_asio_host.h"

#include "support/driver_host.h"
#include "support/velmo_bus.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace asiotest {

class EndToEnd : public drvtest::DriverHostTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Plugs a looped-back Velmo and lets the clock run gated on its streaming client; the device's
    // number.
    int plugLoopedVelmo();
    // A looped-back Velmo plugged (its number in `number`), and the driver loaded into the host
    // and initialised; fails the test otherwise.
    void plugAndInitDriver(int& number);
    // The framework device of the device plugged as `number`, watched by the clock from now on.
    void watch(int number);
    // Pulls the Velmo's cable, or plugs it in again (looped back); the clock stops watching first.
    void pullCable();
    int plugCableAgain();

    // What the host and the kernel driver's engine of device `number` have seen, for failures.
    std::string describe(int number);
    // Waits (real time, the clock runs by itself) until `done` holds.
    static bool settle(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Another program changes the device's settings (asio_e2e_settings `command`); the host runs
    // until it restarted after being told and the loopback came back over eight periods of 256.
    void changeSettingsAndAwaitRestart(const std::string& command, int number);
    // The rate changes the host was told after the first `before`.
    std::vector<double> rateChangesSince(std::size_t before) const;
    // The host's restart streams at `rate` and `bufferSize`, with the loopback intact.
    void expectStreamingAt(double rate, LONG bufferSize, int number);

    // A program built beside the tests, run with the test's machine root; its exit status.
    static int runBuilt(const std::string& commandLine, std::string* output = nullptr);

    std::unique_ptr<GatedClockStepper> stepper_;
    std::unique_ptr<TestAsioHost> host_;
    std::size_t busIndex_ = 0;
};

}  // namespace asiotest
