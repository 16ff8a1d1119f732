/*
 * Sets up and drives the end-to-end fixture. SetUp starts the driver host with the engine probe's
 * driver entry, registers the ASIO module through hvregsvr32, and then creates the clock stepper
 * before the ASIO host. TearDown destroys them in the reverse order. The plug helpers put a Velmo
 * on the bus with loopback on and point the stepper at its framework device, and pulling the cable
 * clears that watch first. The other helpers wait in real time, run built programs and format the
 * host's and engine's counters for failure messages.
 */
#include "e2e_machine.h"

#include "support/engine_probe.h"

#include <hvtest/built_files.h>
#include <hvtest/shell_command.h>
#include <hvtest/test_programs.h>

#include <algorithm>
#include <thread>

namespace asiotest {

void EndToEnd::SetUp() {
    DriverHostTest::SetUp();
    ASSERT_TRUE(startHost(drvtest::HostSetup{drvtest::engineProbeDriverEntry()}));
    std::string output;
    ASSERT_EQ(
        hv::test::runShellCommand(
            hv::test::builtFile("hvregsvr32") + " /s " + hv::test::builtFile("hvvelmoasio64.so"), &output),
        0)
        << output;
    // From here on the stepper's own thread owns the clock and moves it, so the driver the host
    // loads later can make progress.
    stepper_ = std::make_unique<GatedClockStepper>(clock());
    host_ = std::make_unique<TestAsioHost>();
}

void EndToEnd::TearDown() {
    // The driver's last requests (stop, unregister) still need the clock to move.
    host_.reset();
    // This comes after the host is gone: the destructor joins the stepper thread and hands the
    // clock back to this thread before the base tears the driver host down.
    stepper_.reset();
    DriverHostTest::TearDown();
}

int EndToEnd::plugLoopedVelmo() {
    hv::device::VelmoLayout layout;
    // A zero number means no device was plugged; on success busIndex_ names its slot for the later
    // loopback and console calls.
    const int number = plugVelmo(layout, false, nullptr, &busIndex_);
    if (number == 0) return 0;
    bus().velmo(busIndex_)->setLoopback(true, 0);
    watch(number);
    return number;
}

void EndToEnd::plugAndInitDriver(int& number) {
    number = plugLoopedVelmo();
    ASSERT_NE(number, 0);
    std::string error;
    ASSERT_TRUE(host_->load(&error)) << error;
    ASSERT_EQ(host_->driver()->init(nullptr), ASIOTrue) << host_->errorMessage();
}

void EndToEnd::watch(int number) {
    stepper_->watch(host().frameworkDevice(number));
}

void EndToEnd::pullCable() {
    // The watch is cleared before the unplug, because the gate reads the client list of a device
    // that is about to go away.
    stepper_->watch(nullptr);
    EXPECT_EQ(bus().console(busIndex_)->execute("unplug"), "ok");
}

int EndToEnd::plugCableAgain() {
    const std::string reply = bus().console(busIndex_)->execute("plug");
    // rfind at position 0 accepts any reply that begins with "ok".
    EXPECT_EQ(reply.rfind("ok", 0), 0u) << reply;
    int number = 0;
    const bool plugged = settle([&] {
        for (const auto& device : host().devices())
            if (device.state == "working") number = device.number;
        return number != 0 && bus().idle();
    });
    EXPECT_TRUE(plugged) << "the device did not come back";
    if (!plugged) return 0;
    bus().velmo(busIndex_)->setLoopback(true, 0);
    watch(number);
    return number;
}

std::string EndToEnd::describe(int number) {
    const drvtest::EngineView engine = drvtest::engineView(host().frameworkDevice(number));
    // snprintf truncates anything longer than 319 characters rather than overflowing.
    char text[320];
    std::snprintf(
        text, sizeof text,
        "host: %llu callbacks, %d reset requests, %d restarts%s%s\n"
        "engine: state %d%s, %u clients (%u active), errors in/out USB %u/%u, data %u, underruns %u, "
        "input %d/%d sent/completed\n",
        static_cast<unsigned long long>(host_->callbacks()), host_->resetRequests(), host_->restarts(),
        host_->restartError().empty() ? "" : ", ", host_->restartError().c_str(), engine.state,
        engine.panic ? " (panic)" : "", engine.registeredClients, engine.activeClients, engine.inputUsbErrors,
        engine.outputUsbErrors, engine.inputDataErrors, engine.outputUnderruns, engine.input.sent,
        engine.input.completed);
    return text + host_->loopback().describe();
}

bool EndToEnd::settle(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void EndToEnd::changeSettingsAndAwaitRestart(const std::string& command, int number) {
    const int restartsBefore = host_->restarts();
    std::string output;
    ASSERT_EQ(runBuilt("asio_e2e_settings " + command, &output), 0) << output;
    ASSERT_TRUE(host_->pumpUntil([&] {
        // A restart error also ends the wait, so the failure shows that error instead of a
        // timeout; otherwise it needs 8 × 256 = 2048 checked samples.
        return !host_->restartError().empty() ||
               (host_->restarts() > restartsBefore && host_->loopback().checkedSamples() >= 8 * 256u);
    })) << describe(number);
}

std::vector<double> EndToEnd::rateChangesSince(std::size_t before) const {
    std::vector<double> told = host_->rateChanges();
    // The count is clamped to the list's size: with changes {44100, 48000}, before 1 gives {48000}
    // and before 5 gives an empty list.
    told.erase(told.begin(), told.begin() + static_cast<std::ptrdiff_t>(std::min(before, told.size())));
    return told;
}

void EndToEnd::expectStreamingAt(double rate, LONG bufferSize, int number) {
    EXPECT_TRUE(host_->restartError().empty()) << host_->restartError();
    EXPECT_TRUE(host_->loopback().intact()) << describe(number);
    EXPECT_EQ(host_->bufferSize(), bufferSize);
    ASIOSampleRate current = 0;
    ASSERT_EQ(host_->driver()->getSampleRate(&current), ASE_OK);
    EXPECT_EQ(current, rate);
}

int EndToEnd::runBuilt(const std::string& commandLine, std::string* output) {
    return hv::test::runShellCommand(hv::test::testProgram("") + commandLine, output);
}

}  // namespace asiotest
