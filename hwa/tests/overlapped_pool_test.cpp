// The per-thread overlapped records and the read-write lock that guards their map: readers share,
// a writer excludes them and is preferred over readers that come after it, and many threads may
// ask for their records at once.
#include <hwa/detail/overlapped_pool.h>
#include <hwa/detail/read_write_lock.h>

#include "support/library_scope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

using namespace HV::HWA2::DETAIL;

namespace {

// Yields until the condition holds, so a condition that never comes true hangs the test instead of
// failing it.
template <class Condition>
void spinUntil(Condition condition) {
    while (!condition()) std::this_thread::yield();
}

std::uint32_t readers(const ReadWriteLock& lock) {
    return lock.word() & ReadWriteLock::kReaderMask;
}
// The waiting field counts in steps of kWaitingOne, so dividing by it gives the number of blocked
// readers.
std::uint32_t waitingReaders(const ReadWriteLock& lock) {
    return (lock.word() & ReadWriteLock::kWaitingMask) / ReadWriteLock::kWaitingOne;
}
bool writerBit(const ReadWriteLock& lock) {
    return (lock.word() & ReadWriteLock::kWriterBit) != 0;
}

// Each reader keeps its shared hold until told to leave, so all four must be counted at once; a
// zero word afterwards shows no reader, waiter or writer bit is left over.
TEST(ReadWriteLock, ReadersShareTheLock) {
    HV::HWA2::test::LibraryScope library;
    ReadWriteLock lock;
    ASSERT_TRUE(lock.valid());
    constexpr int kReaders = 4;
    std::atomic<int> inside{0};
    std::atomic<bool> leave{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kReaders; ++i) {
        threads.emplace_back([&] {
            SharedHold hold(lock);
            ++inside;
            spinUntil([&] { return leave.load(); });
        });
    }
    spinUntil([&] { return inside.load() == kReaders; });
    EXPECT_EQ(readers(lock), std::uint32_t(kReaders));
    leave = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(lock.word(), 0u);
}

TEST(ReadWriteLock, WriterWaitsForReadersAndGoesBeforeReadersThatComeLater) {
    HV::HWA2::test::LibraryScope library;
    ReadWriteLock lock;
    std::vector<int> order;  // written only under the lock
    // The main thread's shared hold makes the writer wait.
    lock.lockShared();

    std::atomic<bool> writerIn{false};
    std::atomic<bool> writerMayLeave{false};
    std::thread writer([&] {
        lock.lock();
        writerIn = true;
        order.push_back(1);
        spinUntil([&] { return writerMayLeave.load(); });
        lock.unlock();
    });
    // The writer has asked: the bit is up, the reader still holds, the writer is not in.
    spinUntil([&] { return writerBit(lock); });
    EXPECT_FALSE(writerIn.load());

    std::thread lateReader([&] {
        SharedHold hold(lock);
        order.push_back(2);
    });
    // The late reader comes after the writer bit is up, so it queues as a waiter instead of
    // joining the held share; the test waits until it is counted.
    spinUntil([&] { return waitingReaders(lock) == 1; });

    // Releasing the only shared hold lets the writer in ahead of the waiting reader, which is why
    // order reads 1 then 2.
    lock.unlockShared();
    spinUntil([&] { return writerIn.load(); });
    // The late reader still waits while the writer holds the lock.
    EXPECT_EQ(waitingReaders(lock), 1u);
    writerMayLeave = true;
    writer.join();
    lateReader.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(lock.word(), 0u);
}

// A write bumps both counters under an exclusive hold; a reader seeing them unequal would have
// read during a write and is counted as torn.
TEST(ReadWriteLock, ManyThreadsKeepTheGuardedStateWhole) {
    HV::HWA2::test::LibraryScope library;
    ReadWriteLock lock;
    std::uint64_t a = 0;
    std::uint64_t b = 0;  // always equal to a outside a write hold
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // Each thread writes on the steps where i + t is a multiple of 8, e.g. thread 3 at
                // i = 5, 13, 21; that is 250 writes per thread, so a and b end at 1500.
                if ((i + t) % 8 == 0) {
                    ExclusiveHold hold(lock);
                    ++a;
                    ++b;
                } else {
                    SharedHold hold(lock);
                    if (a != b) ++torn;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(lock.word(), 0u);
}

TEST(OverlappedPool, OneRecordPerThreadWithTheEventsItsFlagsAskFor) {
    HV::HWA2::test::LibraryScope library;
    // With kSecondSlotEvent the checks below expect slot 1 to own an event set into its OVERLAPPED
    // and slot 0 to have none.
    OverlappedPool pool(OverlappedRecord::kSecondSlotEvent);
    constexpr int kThreads = 8;
    std::vector<OverlappedRecord*> records(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const DWORD id = GetCurrentThreadId();
            // Records are keyed by thread id: eight threads asking at once must each get a
            // distinct record.
            OverlappedRecord* record = pool.get(id);
            records[t] = record;
            // The same thread keeps getting its own record.
            for (int i = 0; i < 100; ++i) EXPECT_EQ(pool.get(id), record);
        });
    }
    for (auto& t : threads) t.join();
    // Distinct pointers and a pool size of eight show no record was shared or made twice.
    EXPECT_EQ(std::set<OverlappedRecord*>(records.begin(), records.end()).size(), std::size_t(kThreads));
    EXPECT_EQ(pool.size(), std::size_t(kThreads));
    for (OverlappedRecord* record : records) {
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->slots[0].event, nullptr);
        EXPECT_EQ(record->slots[0].overlapped.hEvent, nullptr);
        ASSERT_NE(record->slots[1].event, nullptr);
        EXPECT_EQ(record->slots[1].overlapped.hEvent, record->slots[1].event);
        // Manual reset, not signalled.
        EXPECT_EQ(WaitForSingleObject(record->slots[1].event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
        SetEvent(record->slots[1].event);
        EXPECT_EQ(WaitForSingleObject(record->slots[1].event, 0), WAIT_OBJECT_0);
        // The second wait still succeeds because a wait does not reset the event.
        EXPECT_EQ(WaitForSingleObject(record->slots[1].event, 0), WAIT_OBJECT_0);
    }
}

// With no LibraryScope alive, get gives null instead of making a record.
TEST(OverlappedPool, GivesNoRecordWithoutTheLibrary) {
    OverlappedPool pool(OverlappedRecord::kSecondSlotEvent);
    EXPECT_EQ(pool.get(GetCurrentThreadId()), nullptr);
}

}  // namespace
