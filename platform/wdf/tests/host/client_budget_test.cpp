// The host's bounds on what its clients make it hold: each handle, each process whatever the number
// of its handles, and all clients together beyond the reserves live processes hold; the reserves
// together and what the host holds for clients whatever the processes, living or ended;
// connections and requests costing their records; replies taking over their requests' room.
#include "client_budget.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace hv::wdfhost::test {
namespace {

using Budget = ClientBudget;
using Account = ClientBudget::Account;

// A budget whose processes live unless the test has ended them.
struct Processes {
    std::set<PeerProcess> ended;
    Budget budget{[this](PeerProcess process) { return !ended.count(process); }};
};

// Handles of processes of their own, each process taking what it may.
struct Handles {
    Account& open(PeerProcess process) {
        all.push_back(std::make_unique<Account>(process));
        return *all.back();
    }
    std::vector<std::unique_ptr<Account>> all;
};

TEST(ClientBudget, EachHandleEachProcessAndTheHostBeyondTheReservesHoldAtMostTheirBound) {
    Processes processes;
    Budget& budget = processes.budget;
    Handles handles;
    constexpr std::uint32_t kHandlesPerProcess = Budget::kProcessBytes / Budget::kHandleBytes;
    // Processes at their bound until the host has no room beyond their reserves.
    PeerProcess process = 0;
    while (budget.heldBeyondReserves() < Budget::kHostBytes) {
        ++process;
        for (std::uint32_t h = 0; h < kHandlesPerProcess; ++h) {
            Account& handle = handles.open(process);
            while (budget.take(handle, 1u << 20)) {
            }
            if (budget.heldBeyondReserves() == Budget::kHostBytes) break;
            EXPECT_EQ(handle.held, Budget::kHandleBytes);
            EXPECT_FALSE(budget.take(handle, 1)) << "a byte past the handle's bound";
        }
        if (budget.heldBeyondReserves() == Budget::kHostBytes) break;
        EXPECT_FALSE(budget.take(handles.open(process), 1)) << "another handle of a process at its bound";
    }
    EXPECT_EQ(process, Budget::kHostBytes / (Budget::kProcessBytes - Budget::kReserveBytes) + 1);
    EXPECT_EQ(budget.held(), Budget::kHostBytes + process * Budget::kReserveBytes)
        << "the host bound and a reserve for each process";
    EXPECT_FALSE(budget.take(handles.open(process), 1))
        << "a process past its reserve, when the host is full";

    // Whatever the others hold, a new process holds up to its reserve, and no more.
    Account& newcomer = handles.open(process + 1);
    EXPECT_TRUE(budget.take(newcomer, Budget::kReserveBytes - 1));
    EXPECT_TRUE(budget.take(handles.open(process + 1), 1))
        << "its reserve is its process's, not its handle's";
    EXPECT_FALSE(budget.take(newcomer, 1));

    // What one process gives back beyond its reserve, another may take beyond its own.
    budget.give(*handles.all[0], 100);
    EXPECT_TRUE(budget.take(newcomer, 100));
    EXPECT_FALSE(budget.take(*handles.all[1], 1));
    for (auto& handle : handles.all) budget.close(*handle);
    EXPECT_EQ(budget.held(), 0u);
    EXPECT_EQ(budget.heldBeyondReserves(), 0u);
    EXPECT_TRUE(budget.take(newcomer, Budget::kHandleBytes));
}

TEST(ClientBudget, ConnectionsAndRequestsOfNoBytesCostTheirRecords) {
    Processes processes;
    Budget& budget = processes.budget;
    Handles handles;
    // A process's connections, each kept from its open on, until its bound has no room for another.
    constexpr std::size_t kConnections = Budget::kProcessBytes / Budget::kConnectionBytes;
    for (std::size_t c = 0; c < kConnections; ++c) EXPECT_TRUE(budget.open(handles.open(1)));
    EXPECT_FALSE(budget.open(handles.open(1))) << "a connection past its process's bound";
    EXPECT_EQ(budget.held(), Budget::kProcessBytes);
    for (auto& handle : handles.all) budget.close(*handle);

    // Requests of no bytes on one handle stop at its bound.
    Account& handle = handles.open(2);
    ASSERT_TRUE(budget.open(handle));
    std::size_t requests = 0;
    while (requests < Budget::kHandleBytes && budget.take(handle, Budget::requestRoom(0))) ++requests;
    EXPECT_EQ(requests, (Budget::kHandleBytes - Budget::kConnectionBytes) / Budget::kRequestBytes);
    budget.close(handle);
    EXPECT_EQ(budget.held(), 0u);
}

TEST(ClientBudget, AReplyTakesItsRequestsRoomAndOnlyWhatNoRequestCoveredRunsOver) {
    Processes processes;
    Budget& budget = processes.budget;
    Account handle(1);
    ASSERT_TRUE(budget.take(handle, Budget::kHandleBytes));
    // Replies no larger than their requests keep it within, however full.
    EXPECT_TRUE(budget.exchange(handle, 4096, 4096));
    EXPECT_TRUE(budget.exchange(handle, 4096, 100));
    EXPECT_EQ(budget.held(), Budget::kHandleBytes - 3996);
    // Replies of no request run over, up to the overrun and no further.
    EXPECT_TRUE(budget.exchange(handle, 0, 3996 + Budget::kOverrunBytes));
    EXPECT_FALSE(budget.exchange(handle, 0, 1));
    EXPECT_FALSE(budget.take(handle, 1)) << "no room for a request while over";
    budget.close(handle);
    EXPECT_EQ(budget.held(), 0u);

    // A process runs over by what its handles run over together, though each is within its own.
    std::vector<std::unique_ptr<Account>> handles;
    for (std::size_t h = 0; h < Budget::kProcessBytes / Budget::kHandleBytes; ++h) {
        handles.push_back(std::make_unique<Account>(2));
        ASSERT_TRUE(budget.take(*handles.back(), Budget::kHandleBytes));
    }
    for (auto& h : handles) EXPECT_TRUE(budget.exchange(*h, 0, Budget::kOverrunBytes / handles.size()));
    EXPECT_FALSE(budget.exchange(*handles[0], 0, 1));
    for (auto& h : handles) budget.close(*h);
    EXPECT_EQ(budget.held(), 0u);
}

TEST(ClientBudget, TheRoomAMessageHeldPassesToItsRequestInOneStep) {
    Processes processes;
    Budget& budget = processes.budget;
    Account handle(1);
    constexpr std::size_t kMessage = 1000;  // of what the handle holds, a message's while it arrived
    ASSERT_TRUE(budget.take(handle, Budget::kHandleBytes));
    EXPECT_TRUE(budget.take(handle, kMessage, kMessage)) << "its request takes as much at the bound";
    EXPECT_EQ(budget.held(), Budget::kHandleBytes);
    EXPECT_FALSE(budget.take(handle, 2 * kMessage, kMessage)) << "more than there is room for";
    EXPECT_EQ(budget.held(), Budget::kHandleBytes - kMessage) << "the message's room is given back";
    budget.close(handle);
}

TEST(ClientBudget, HowEverManyProcessesLiveOrHaveEndedTheClientsHoldAtMostTheOneBound) {
    Processes processes;
    Budget& budget = processes.budget;
    Handles handles;
    std::size_t refused = 0;
    // Twice as many processes as there are reserves and room beyond them, each taking a reserve's
    // worth, half of them ended before they come (their handles passed on): only live ones take a
    // reserve, and no more than there are.
    constexpr PeerProcess kProcesses = 2 * (Budget::kClientsBytes / Budget::kReserveBytes);
    for (PeerProcess process = 1; process <= kProcesses; ++process) {
        if (process % 2 == 0) processes.ended.insert(process);
        refused += !budget.take(handles.open(process), Budget::kReserveBytes);
        EXPECT_LE(budget.held(), Budget::kClientsBytes) << "after process " << process;
    }
    EXPECT_EQ(budget.held(), Budget::kClientsBytes);
    EXPECT_EQ(budget.reservesTaken(), Budget::kReserves);
    EXPECT_EQ(refused, kProcesses - Budget::kClientsBytes / Budget::kReserveBytes);
    EXPECT_FALSE(budget.take(handles.open(kProcesses + 1), 1)) << "a newcomer, every reserve taken";
    // A process that holds a reserve is served within it, whatever the others hold.
    budget.give(*handles.all[0], Budget::kReserveBytes / 2);
    EXPECT_TRUE(budget.take(handles.open(1), Budget::kReserveBytes / 2));
    for (auto& handle : handles.all) budget.close(*handle);
    EXPECT_EQ(budget.held(), 0u);
    EXPECT_EQ(budget.reservesTaken(), 0u) << "reserves go with what their processes hold";
}

// A connection the budget may end.
struct Holder : RoomHolder {
    bool endForRoom() override {
        ++ended;
        return true;
    }
    int ended = 0;
};

TEST(ClientBudget, AnEndedProcesssReserveFallsUnderTheHostBoundOrItsConnectionsAreEnded) {
    Processes processes;
    Budget& budget = processes.budget;
    Handles handles;
    Holder holder;
    // With room under the host bound, an ended process's reserve falls under it and is free.
    Account first(1, &holder);
    ASSERT_TRUE(budget.take(first, Budget::kReserveBytes));
    EXPECT_EQ(budget.heldBeyondReserves(), 0u);
    processes.ended.insert(1);
    budget.processEnded(1, true);
    EXPECT_EQ(budget.reservesTaken(), 0u);
    EXPECT_EQ(budget.heldBeyondReserves(), Budget::kReserveBytes);
    EXPECT_EQ(holder.ended, 0);
    budget.close(first);

    // With none, its connections are ended when asked for, and the reserve is free once they
    // have given their room back.
    Account second(2, &holder);
    ASSERT_TRUE(budget.take(second, Budget::kReserveBytes));
    for (PeerProcess filler = 100; budget.heldBeyondReserves() < Budget::kHostBytes; ++filler) {
        processes.ended.insert(filler);  // ended processes hold no reserve: all under the host bound
        for (std::size_t h = 0; h < Budget::kProcessBytes / Budget::kHandleBytes; ++h)
            ASSERT_TRUE(budget.take(handles.open(filler), Budget::kHandleBytes));
    }
    processes.ended.insert(2);
    budget.processEnded(2, false);
    EXPECT_EQ(holder.ended, 0) << "not asked to end its connections";
    budget.processEnded(2, true);
    EXPECT_EQ(holder.ended, 1);
    EXPECT_EQ(budget.reservesTaken(), 1u);
    budget.close(second);
    EXPECT_EQ(budget.reservesTaken(), 0u);
    for (auto& handle : handles.all) budget.close(*handle);
    EXPECT_EQ(budget.held(), 0u);
}

}  // namespace
}  // namespace hv::wdfhost::test
