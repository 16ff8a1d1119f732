// IRQL: spin locks raise it, callbacks run at it, and a routine that may block, called above the
// level it allows, stops the system.
#include "wdf_fixture.h"

#include <thread>

namespace hv::wdf::test {
namespace {

using IrqlDeathTest = FrameworkFixture;

// The lock is made a child of device through childOf.
WDFSPINLOCK makeLock(WDFDEVICE device) {
    WDF_OBJECT_ATTRIBUTES attributes = childOf(device);
    WDFSPINLOCK lock = nullptr;
    EXPECT_EQ(WdfSpinLockCreate(&attributes, &lock), STATUS_SUCCESS);
    return lock;
}

TEST_F(IrqlDeathTest, SpinLocksRaiseToDispatchAndRestore) {
    WDFSPINLOCK outer = makeLock(device_);
    WDFSPINLOCK inner = makeLock(device_);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    WdfSpinLockAcquire(outer);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    // The inner acquire starts at DISPATCH_LEVEL and keeps it. Releasing it restores that level,
    // not PASSIVE_LEVEL.
    WdfSpinLockAcquire(inner);
    WdfSpinLockRelease(inner);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL) << "still inside the outer lock";
    WdfSpinLockRelease(outer);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);

    KIRQL old;
    // KeRaiseIrql reports the level it raised from, which KeLowerIrql then restores.
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    EXPECT_EQ(old, PASSIVE_LEVEL);
    KeLowerIrql(old);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST_F(IrqlDeathTest, BlockingAtDispatchLevelStopsTheSystem) {
    // The "threadsafe" death-test style runs each death statement in a newly started copy of the
    // test program instead of a forked one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    WDFSPINLOCK lock = makeLock(device_);
    // -10000 is a relative wait of 1 ms in 100 ns units. The message shows the wait was refused at
    // IRQL 2, the level the held lock raised to.
    EXPECT_DEATH(
        {
            WdfSpinLockAcquire(lock);
            LARGE_INTEGER interval;
            interval.QuadPart = -10000;
            KeDelayExecutionThread(KernelMode, FALSE, &interval);
        },
        "IRQL_NOT_LESS_OR_EQUAL: KeDelayExecutionThread called at IRQL 2");
    EXPECT_DEATH(
        {
            WdfSpinLockAcquire(lock);
            PVOID object;
            ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(4), EVENT_ALL_ACCESS, *ExEventObjectType,
                                      UserMode, &object, nullptr);
        },
        "ObReferenceObjectByHandle called at IRQL 2");
    // Acquiring a spin lock the thread already holds stops the system instead of deadlocking.
    EXPECT_DEATH(
        {
            WdfSpinLockAcquire(lock);
            WdfSpinLockAcquire(lock);
        },
        "already holds spin lock");
    // Releasing a lock this thread does not hold stops the system as well.
    EXPECT_DEATH(WdfSpinLockRelease(lock), "not held by this thread");
}

// Receives the timer's handle from WdfTimerCreate.
WDFTIMER selfStopping = nullptr;
// Runs as the timer's callback, at IRQL 2, where a stop that waits for the callback to finish is
// refused.
void stopSelfWithWait(WDFTIMER timer) {
    WdfTimerStop(timer, TRUE);
}

TEST_F(IrqlDeathTest, StoppingATimerWithWaitFromItsOwnCallbackStopsTheSystem) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    WDF_TIMER_CONFIG config;
    WDF_TIMER_CONFIG_INIT(&config, stopSelfWithWait);
    WDF_OBJECT_ATTRIBUTES attributes = childOf(device_);
    ASSERT_EQ(WdfTimerCreate(&config, &attributes, &selfStopping), STATUS_SUCCESS);
    WdfTimerStart(selfStopping, WDF_REL_TIMEOUT_IN_MS(1));
    // The 100 ms advance passes the 1 ms due time, so the callback runs inside advanceBy and its
    // WdfTimerStop stops the system.
    EXPECT_DEATH(clock_.advanceBy(100 * hv::kclock::kMillisecond), "WdfTimerStop with wait called at IRQL 2");
}

}  // namespace
}  // namespace hv::wdf::test

namespace hv::wdf::test {
namespace {

TEST(CurrentThread, OneThreadHasOneIdentityAndAnotherHasItsOwn) {
    PKTHREAD mine = KeGetCurrentThread();
    EXPECT_NE(mine, nullptr);
    EXPECT_EQ(KeGetCurrentThread(), mine);
    PKTHREAD other = nullptr;
    // A newly started std::thread gets a thread object distinct from the test thread's.
    std::thread([&] { other = KeGetCurrentThread(); }).join();
    EXPECT_NE(other, nullptr);
    EXPECT_NE(other, mine);
}

}  // namespace
}  // namespace hv::wdf::test
