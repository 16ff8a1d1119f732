/*
 * Tests the GP synchronisation wrappers: critical sections drawn from a pool of fixed-size blocks,
 * auto-reset events, counting semaphores and an owning handle. The critical-section fixture starts
 * the pool before each test and stops it afterwards, so every test begins with no block in use,
 * while one test deliberately runs with no pool to show that creation then fails. Threads are used
 * to check mutual exclusion, recursion for the holder and wake-ups, and raw Win32 calls on the
 * wrapped handles confirm the system state behind each wrapper.
 */
#include <gp/critical_section.h>
#include <gp/event.h>
#include <gp/handle.h>
#include <gp/semaphore.h>

#include <win32/windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace HV::GP;

namespace {

// The critical-section pool as the library start leaves it, without the rest of the library.
class CriticalSectionTest : public ::testing::Test {
protected:
    // The pool must be running before any section is created; each test destroys its sections
    // before TearDown stops it.
    void SetUp() override { DETAIL::startCriticalSectionPool(); }
    void TearDown() override { DETAIL::stopCriticalSectionPool(); }
};

}  // namespace

TEST_F(CriticalSectionTest, BlockComesFromThePoolOnceAndGoesBackOnce) {
    // Every pooled block is 48 bytes.
    EXPECT_EQ(DETAIL::criticalSectionBlockSize(), 48u);
    CriticalSection section;
    EXPECT_FALSE(section.created());
    EXPECT_EQ(DETAIL::criticalSectionBlocksInUse(), 0u);
    ASSERT_TRUE(section.create());
    // A second create on a created section takes no new block, so the count stays at one.
    ASSERT_TRUE(section.create());
    EXPECT_EQ(DETAIL::criticalSectionBlocksInUse(), 1u);
    section.destroy();
    // Destroying twice returns the block only once.
    section.destroy();
    EXPECT_EQ(DETAIL::criticalSectionBlocksInUse(), 0u);
    // Created again after destroy.
    ASSERT_TRUE(section.create());
    EXPECT_EQ(DETAIL::criticalSectionBlocksInUse(), 1u);
    section.destroy();
}

// The first chunk holds 40 blocks, so the 41st section makes the pool add a second chunk of 80;
// once all 41 are destroyed the emptied extra chunk is released and only the first remains.
TEST_F(CriticalSectionTest, FortyFirstSectionAddsAChunkOfEighty) {
    std::vector<CriticalSection> sections(41);
    for (auto& s : sections) ASSERT_TRUE(s.create());
    EXPECT_EQ(DETAIL::criticalSectionPoolChunks(), (std::vector<std::size_t>{40, 80}));
    for (auto& s : sections) s.destroy();
    EXPECT_EQ(DETAIL::criticalSectionPoolChunks(), (std::vector<std::size_t>{40}));
}

TEST_F(CriticalSectionTest, RecursiveForItsHolderAndExclusiveForOthers) {
    CriticalSection section;
    ASSERT_TRUE(section.create());
    std::atomic<bool> otherInside{false};
    // After this the section is held once; the Lock below enters it again on the same thread,
    // which would block forever if the section were not recursive.
    section.enter();
    {
        CriticalSection::Lock again(section);  // the holder enters a second time
    }
    // This thread blocks inside Lock until the main thread's last leave.
    std::thread other([&] {
        CriticalSection::Lock lock(section);
        otherInside = true;
    });
    // Still held once: the other thread cannot be inside. (No sleep needed for the negative: it
    // is checked again after the last leave, when the other thread must get in.)
    EXPECT_FALSE(otherInside.load());
    // The last leave frees the section; join waits until the other thread has got in, so the flag
    // must be true afterwards.
    section.leave();
    other.join();
    EXPECT_TRUE(otherInside.load());
    section.destroy();
}

TEST_F(CriticalSectionTest, SectionsGuardSharedCountsAcrossThreads) {
    CriticalSection section;
    ASSERT_TRUE(section.create());
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Four threads of 2000 increments each must give 8000; any lost update shows as a lower
        // count.
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                CriticalSection::Lock lock(section);
                ++counter;
            }
        });
    }
    // Sections created and destroyed meanwhile take the pool lock from other threads.
    std::thread churn([] {
        for (int i = 0; i < 200; ++i) {
            CriticalSection s;
            s.create();
            s.destroy();
        }
    });
    for (auto& t : threads) t.join();
    churn.join();
    EXPECT_EQ(counter, 8000);
    section.destroy();
}

// Without the fixture no pool is running, so create reports failure and destroy finds nothing to
// return.
TEST(CriticalSectionWithoutPool, CreateFailsWithoutThrowing) {
    CriticalSection section;
    EXPECT_FALSE(section.create());
    section.destroy();  // nothing held: nothing happens
}

TEST(Event, AutoResetReleasesOneWaitPerSet) {
    Event event;
    ASSERT_TRUE(event.create());
    // Two sets with no waiter leave the event signalled once, not twice: the first zero-timeout
    // wait consumes it and the second times out.
    event.set();
    event.set();
    EXPECT_EQ(WaitForSingleObject(event.handle(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event.handle(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    std::thread setter([&] { event.set(); });
    // Blocks until the setter thread signals the event.
    event.wait();
    setter.join();
    // close clears the handle to null, so the second close does nothing.
    event.close();
    EXPECT_EQ(event.handle(), nullptr);
    event.close();
}

TEST(Semaphore, CountsUpToItsMaximumAndNoFurther) {
    Semaphore semaphore;
    // Starting one below the maximum, the first release reaches it and the second fails in the
    // system, a failure Semaphore::release does not report.
    semaphore.create(Semaphore::kMaximumCount - 1);
    ASSERT_NE(semaphore.handle(), nullptr);
    semaphore.release();  // reaches the maximum
    semaphore.release();  // refused by the system, silently
    LONG previous = -1;
    // A direct release at the maximum fails, showing the count did not grow past it.
    EXPECT_FALSE(ReleaseSemaphore(semaphore.handle(), 1, &previous));
    semaphore.wait();
    // After one wait the count is the maximum minus one, which ReleaseSemaphore reports as the
    // previous count.
    ASSERT_TRUE(ReleaseSemaphore(semaphore.handle(), 1, &previous));
    EXPECT_EQ(previous, Semaphore::kMaximumCount - 1);
}

TEST(Semaphore, ReleaseWakesAWaiter) {
    Semaphore semaphore;
    semaphore.create(0);
    // The release may come before or after the waiter starts waiting; the count carries it either
    // way, and once the waiter has consumed it the count is zero again, so the zero-timeout wait
    // times out.
    std::thread waiter([&] { semaphore.wait(); });
    semaphore.release();
    waiter.join();
    EXPECT_EQ(WaitForSingleObject(semaphore.handle(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(Handle, ClosesWhatItHolds) {
    // A manual-reset, unsignalled event; the duplicate is a second handle to the same object, so
    // the object stays usable after Handle closes raw.
    HANDLE raw = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE second = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), raw, GetCurrentProcess(), &second, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    {
        Handle held(raw);
        EXPECT_EQ(held.get(), raw);
    }
    // SetEvent fails on the closed handle, while the duplicate still works: only the held handle
    // was closed.
    EXPECT_FALSE(SetEvent(raw));  // closed
    EXPECT_TRUE(SetEvent(second));
    CloseHandle(second);
}
