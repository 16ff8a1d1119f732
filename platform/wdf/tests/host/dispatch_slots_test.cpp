// The threads in the driver shared out among processes: each has one of its own whatever the others
// hold, none goes past its cap, a handle with nothing in the driver gets one beside them, and a
// thread given back goes to the waiting processes in turn.
#include "dispatch_slots.h"

#include <gtest/gtest.h>

#include <string>

namespace hv::wdfhost::test {
namespace {

constexpr PeerProcess kA = 1;
constexpr PeerProcess kB = 2;

class Slots : public testing::Test {
protected:
    // True when the work of `process` got a thread at once; else it waits, named `name`.
    bool enter(PeerProcess process, const std::string& name = "", bool idleHandle = false) {
        DispatchSlots::Kind kind;
        return slots.enterOrWait(
            process, idleHandle, [this, name] { ran += name; }, &kind);
    }
    // Gives back a thread of `process` and runs what went on with it; its process, or 0.
    PeerProcess leave(PeerProcess process, DispatchSlots::Kind kind = DispatchSlots::Kind::Process) {
        auto next = slots.leave(process, kind);
        if (next) next.work();
        return next.process;
    }

    static constexpr int kShared = 2;
    static constexpr int kPerProcess = 4;
    DispatchSlots slots{kShared, kPerProcess};
    std::string ran;
};

TEST_F(Slots, AProcessGetsItsOwnThreadWhileAnotherHoldsThePool) {
    for (int i = 0; i < 1 + kShared; ++i) EXPECT_TRUE(enter(kA));
    EXPECT_FALSE(enter(kA)) << "the pool is taken";
    EXPECT_TRUE(enter(kB)) << "its own thread";
    EXPECT_FALSE(enter(kB));
}

TEST_F(Slots, AProcessWaitsAtItsCapWithThePoolFree) {
    DispatchSlots roomy{kPerProcess * kPerProcess, kPerProcess};
    DispatchSlots::Kind kind;
    for (int i = 0; i < kPerProcess; ++i)
        EXPECT_TRUE(roomy.enterOrWait(
            kA, false, [] {}, &kind));
    EXPECT_FALSE(roomy.enterOrWait(
        kA, false, [] {}, &kind));
}

TEST_F(Slots, AHandleWithNothingInTheDriverGetsOneThreadBesideItsProcesssOthers) {
    for (int i = 0; i < 1 + kShared; ++i) EXPECT_TRUE(enter(kA));
    EXPECT_FALSE(enter(kA, "queued"));
    EXPECT_TRUE(enter(kA, "", true));
    EXPECT_FALSE(enter(kA, "second idle", true)) << "one such thread a process";
    // Given back, it goes to no waiting work: that waits for the process's other threads.
    EXPECT_EQ(leave(kA, DispatchSlots::Kind::IdleHandle), PeerProcess{0});
    EXPECT_EQ(ran, "");
}

TEST_F(Slots, AThreadGivenBackGoesToTheWaitingProcessesInTurn) {
    for (int i = 0; i < 1 + kShared; ++i) EXPECT_TRUE(enter(kA));
    EXPECT_TRUE(enter(kB));
    EXPECT_FALSE(enter(kA, "a1 "));
    EXPECT_FALSE(enter(kA, "a2 "));
    EXPECT_FALSE(enter(kB, "b1 "));
    // Each thread of the pool given back goes to the next process in turn, whoever gave it back.
    EXPECT_EQ(leave(kA), kA);
    EXPECT_EQ(leave(kA), kB);
    EXPECT_EQ(leave(kB), kA);
    EXPECT_EQ(ran, "a1 b1 a2 ");
    EXPECT_EQ(leave(kA), PeerProcess{0}) << "nothing waits";
}

}  // namespace
}  // namespace hv::wdfhost::test
