// The threads in the driver shared out among processes: each has one of its own whatever the others
// hold while own ones are left, none goes past its cap, a handle with nothing in the driver gets one
// beside them, a thread given back goes to the waiting processes in turn, and however many
// processes there are the threads number no more than the pool and the own ones together.
#include "dispatch_slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace hv::wdfhost::test {
namespace {

constexpr PeerProcess kA = 1;
constexpr PeerProcess kB = 2;

class Slots : public testing::Test {
protected:
    // True when the work of `process` got a thread at once; else it waits, named `name`.
    bool enter(PeerProcess process, const std::string& name = "", bool idleHandle = false) {
        DispatchSlots::Kind kind;
        if (!slots.enterOrWait(
                process, idleHandle, [this, name] { ran += name; }, &kind))
            return false;
        held[process].push_back(kind);
        return true;
    }
    // Gives back the thread `process` took last (or one of `kind`) and runs what went on with it;
    // the process it went to, or 0.
    PeerProcess leave(PeerProcess process) { return leave(process, held[process].back()); }
    PeerProcess leave(PeerProcess process, DispatchSlots::Kind kind) {
        auto& kinds = held[process];
        kinds.erase(std::find(kinds.rbegin(), kinds.rend(), kind).base() - 1);
        auto next = slots.leave(process, kind);
        if (!next) return 0;
        held[next.process].push_back(next.kind);
        next.work();
        return next.process;
    }

    static constexpr int kShared = 2;
    static constexpr int kPerProcess = 4;
    static constexpr int kOwn = 8;
    static constexpr int kIdleHandles = 4;
    DispatchSlots slots{kShared, kPerProcess, kOwn, kIdleHandles};
    std::map<PeerProcess, std::vector<DispatchSlots::Kind>> held;  // the threads each holds, in order
    std::string ran;
};

TEST_F(Slots, AProcessGetsItsOwnThreadWhileAnotherHoldsThePool) {
    for (int i = 0; i < 1 + kShared; ++i) EXPECT_TRUE(enter(kA));
    EXPECT_FALSE(enter(kA)) << "the pool is taken";
    EXPECT_TRUE(enter(kB)) << "its own thread";
    EXPECT_FALSE(enter(kB));
}

TEST_F(Slots, AProcessWaitsAtItsCapWithThePoolFree) {
    DispatchSlots roomy{kPerProcess * kPerProcess, kPerProcess, kOwn, kIdleHandles};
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

TEST_F(Slots, ProcessesPastTheThreadsOfTheirOwnWaitInTurnAndTheThreadsStayBounded) {
    // More processes than there are threads, own and shared together, each with a request, then
    // each with a handle that has nothing in the driver.
    constexpr int kProcesses = 2 * (kOwn + kShared + kIdleHandles);
    int entered = 0;
    for (PeerProcess p = 1; p <= kProcesses; ++p) entered += enter(p, "r" + std::to_string(p) + " ");
    EXPECT_EQ(entered, kOwn + kShared);
    int idle = 0;
    for (PeerProcess p = 1; p <= kProcesses; ++p) idle += enter(p, "", true);
    EXPECT_EQ(idle, kIdleHandles);
    EXPECT_EQ(ran, "");
    // An own thread or one of the pool given back goes to the first process in turn.
    constexpr PeerProcess kFirstWaiting = kOwn + kShared + 1;
    EXPECT_EQ(leave(1, DispatchSlots::Kind::Own), kFirstWaiting);
    EXPECT_EQ(leave(kOwn + 1, DispatchSlots::Kind::Shared), kFirstWaiting + 1);
    // An idle handle's thread goes to no waiting work: that waits for a thread for any request.
    EXPECT_EQ(leave(2, DispatchSlots::Kind::IdleHandle), PeerProcess{0});
    const auto request = [](PeerProcess p) { return "r" + std::to_string(p) + " "; };
    EXPECT_EQ(ran, request(kFirstWaiting) + request(kFirstWaiting + 1));
}

}  // namespace
}  // namespace hv::wdfhost::test
