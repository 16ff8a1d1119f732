// The DPC-latency test. On the virtual clock every figure is exact: the timer fires on the ticks
// of the kernel's resolution, and a test makes one expiry late by coarsening the resolution the
// timer hardware allows for a moment (the next due time then lands on a coarser tick). On the real
// clock the figures are the host's true timer lateness; only their shape is checked.
#include "support/driver_host.h"
#include "support/kernel_probe.h"

#include <chrono>
#include <thread>

namespace drvtest {
namespace {

using hv::kclock::Nanos;

constexpr std::uint32_t kFineResolution = 5000;  // what the timer hardware allows by default

class DpcLatency : public DriverHostTest {
protected:
    void start(HostSetup setup = {}) {
        startHost(setup);
        plugDevice();
        handle_ = openDevice();
        ASSERT_NE(handle_, INVALID_HANDLE_VALUE);
        if (!clock_) return;
        // Plugging the device took a few milliseconds of USB traffic; the test's times count from
        // the next multiple of every tick length it uses (1, 3, 4 and 12 ms), so ticks fall alike.
        constexpr Nanos kCommonTick = 12 * hv::kclock::kMillisecond;
        base_ = (clock().now() + kCommonTick - 1) / kCommonTick * kCommonTick;
        clock().advanceTo(base_);
    }
    // A time of the test: milliseconds since its start.
    Nanos at(double milliseconds) const { return base_ + static_cast<Nanos>(milliseconds * 1e6); }
    std::uint32_t send(std::uint32_t code) { return ioctl(handle_, code).status; }
    Reply rawReport(std::uint32_t length) {
        return ioctl(handle_, IOCTL_HVUSB_DPC_LATENCY_GET_REPORT, {}, length);
    }
    DpcReport report(std::uint32_t length) {
        Reply reply = rawReport(length);
        EXPECT_EQ(reply.status, status::kSuccess);
        DpcReport parsed = parseDpcReport(reply);
        EXPECT_EQ(parsed.version, 1);
        EXPECT_TRUE(parsed.reservedZero);
        EXPECT_EQ(reply.information, parsed.count ? 32 + 8 * parsed.count : 40);
        return parsed;
    }
    // From `from` until `to` (clock times) the timer hardware allows no tick finer than `finest`.
    void coarsen(double fromMs, double toMs, std::uint32_t finest) {
        clock().schedule(at(fromMs), [finest] { setFinestTimerResolution(finest); });
        clock().schedule(at(toMs), [] { setFinestTimerResolution(kFineResolution); });
    }
    void runTo(double milliseconds) { clock().advanceTo(at(milliseconds)); }

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    Nanos base_ = 0;
};

using Seconds = std::vector<std::int64_t>;

TEST_F(DpcLatency, LatenessIsKeptPerSecondAndOverall) {
    start();
    ASSERT_EQ(send(IOCTL_HVUSB_DPC_LATENCY_START), status::kSuccess);
    EXPECT_EQ(timerResolution(), 10000u) << "the test asks for 1-ms ticks";
    // The expiry due at 101 ms moves to the 3-ms tick at 102 ms: 1 ms late. The one due at
    // 1501 ms moves to the 4-ms tick at 1504 ms: 3 ms late.
    coarsen(99.25, 101.5, 30000);
    coarsen(1499.25, 1501.5, 40000);

    // The first second began with the first expiry (1 ms); it ends with the first expiry beyond
    // 1 s after that, at 1002 ms.
    runTo(1001.5);
    EXPECT_EQ(report(40).perSecond, Seconds({0}));
    EXPECT_EQ(report(40).overallMax, 0);
    runTo(1002);
    DpcReport first = report(40);
    EXPECT_EQ(first.running, 1);
    EXPECT_EQ(first.perSecond, Seconds({1000}));
    EXPECT_EQ(first.overallMax, 1000);

    // The second second began at 1003 ms and ends at 2004 ms.
    runTo(2003.5);
    EXPECT_EQ(report(48).perSecond, Seconds({0, 1000}));
    runTo(2004);
    EXPECT_EQ(report(48).perSecond, Seconds({1000, 3000}));
    EXPECT_EQ(report(40).overallMax, 3000);
    EXPECT_EQ(report(96).perSecond, Seconds({0, 0, 0, 0, 0, 0, 1000, 3000}));
    DpcReport full = report(4096);
    ASSERT_EQ(full.count, 20u);
    EXPECT_EQ(full.perSecond[17], 0);
    EXPECT_EQ(full.perSecond[18], 1000);
    EXPECT_EQ(full.perSecond[19], 3000);

    // RESET clears the overall maximum only; a quiet second after it counts from zero.
    ASSERT_EQ(send(IOCTL_HVUSB_DPC_LATENCY_RESET), status::kSuccess);
    DpcReport reset = report(48);
    EXPECT_EQ(reset.overallMax, 0);
    EXPECT_EQ(reset.perSecond, Seconds({1000, 3000}));
    runTo(3006);
    DpcReport quiet = report(48);
    EXPECT_EQ(quiet.perSecond, Seconds({3000, 0}));
    EXPECT_EQ(quiet.overallMax, 0);

    ASSERT_EQ(send(IOCTL_HVUSB_DPC_LATENCY_STOP), status::kSuccess);
    EXPECT_EQ(timerResolution(), 156250u) << "STOP drops the 1-ms request";
    for (std::uint32_t length : {40u, 200u}) {
        DpcReport stopped = report(length);
        EXPECT_EQ(stopped.running, 0);
        EXPECT_EQ(stopped.count, 0u);
        EXPECT_EQ(stopped.overallMax, 0);
    }
    EXPECT_EQ(clock().nextDue(), -1) << "a stopped test arms no timer";
}

TEST_F(DpcLatency, LatenessAboveTenMillisecondsCountsOnlyWhileTheFineResolutionHolds) {
    start();
    ASSERT_EQ(send(IOCTL_HVUSB_DPC_LATENCY_START), status::kSuccess);
    // 96 ms re-arms on a 12-ms tick (108 ms): 11 ms late, and the 1-ms resolution is back by then.
    coarsen(95.25, 97.5, 120000);
    // From 1500.25 ms the ticks stay 12 ms apart: the first late expiry (1512 ms) is 10 ms late,
    // which is not above 10 ms; every later one is 11 ms late while the system cannot give 1 ms
    // again, so those say nothing.
    coarsen(1500.25, 2004.5, 120000);
    runTo(2004.25);
    DpcReport latest = report(48);
    EXPECT_EQ(latest.perSecond, Seconds({11000, 10000}));
    EXPECT_EQ(latest.overallMax, 11000);
}

TEST_F(DpcLatency, OnlyTheTicksOfARunAreMeasuredAndEarlierSecondsStay) {
    start();
    // A test started long after the clock began: its first expiry only marks the time.
    runTo(5000);
    ASSERT_EQ(send(IOCTL_HVUSB_DPC_LATENCY_START), status::kSuccess);
    // 5100 ms re-arms on the 3-ms tick at 5103 ms: 2 ms late.
    coarsen(5099.25, 5101.5, 30000);
    runTo(6002.5);
    DpcReport first = report(40);
    EXPECT_EQ(first.perSecond, Seconds({2000}));
    EXPECT_EQ(first.overallMax, 2000);
    ASSERT_EQ(send(IOCTL_HVUSB_DPC_LATENCY_STOP), status::kSuccess);

    // A pause between STOP and START is no lateness; START keeps the overall maximum and the
    // seconds of the earlier run.
    runTo(9000);
    ASSERT_EQ(send(IOCTL_HVUSB_DPC_LATENCY_START), status::kSuccess);
    runTo(10002.5);
    DpcReport second = report(56);
    EXPECT_EQ(second.perSecond, Seconds({0, 2000, 0}));
    EXPECT_EQ(second.overallMax, 2000);
}

TEST_F(DpcLatency, RunsOnTheRealClock) {
    start(HostSetup{nullptr, false});
    ASSERT_EQ(send(IOCTL_HVUSB_DPC_LATENCY_START), status::kSuccess);
    // One second completes a little after 1 s of ticks.
    std::this_thread::sleep_for(std::chrono::milliseconds(1150));
    DpcReport running = report(4096);
    EXPECT_EQ(running.running, 1);
    ASSERT_EQ(running.count, 20u);
    for (std::int64_t value : running.perSecond) {
        EXPECT_GE(value, 0);
        EXPECT_LT(value, 1000000) << "a per-second maximum of a second or more";
    }
    EXPECT_GE(running.overallMax, running.perSecond.back()) << "the completed second counts overall";

    ASSERT_EQ(send(IOCTL_HVUSB_DPC_LATENCY_STOP), status::kSuccess);
    DpcReport stopped = report(4096);
    EXPECT_EQ(stopped.running, 0);
    EXPECT_EQ(stopped.count, 0u);
    EXPECT_GE(stopped.overallMax, running.overallMax);
}

}  // namespace
}  // namespace drvtest
