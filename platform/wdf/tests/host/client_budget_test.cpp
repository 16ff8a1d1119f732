// The host's bounds on what its clients make it hold: each handle, each process whatever the number
// of its handles, and all clients together; replies taking over their requests' room.
#include "client_budget.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace hv::wdfhost::test {
namespace {

using Budget = ClientBudget;
using Account = ClientBudget::Account;

TEST(ClientBudget, EachHandleEachProcessAndTheHostHoldAtMostTheirBound) {
    Budget budget;
    std::vector<std::unique_ptr<Account>> handles;
    auto open = [&](std::uint32_t process) -> Account& {
        handles.push_back(std::make_unique<Account>(process));
        return *handles.back();
    };
    constexpr std::uint32_t kProcesses = Budget::kHostBytes / Budget::kProcessBytes;
    constexpr std::uint32_t kHandlesPerProcess = Budget::kProcessBytes / Budget::kHandleBytes;
    for (std::uint32_t process = 1; process <= kProcesses; ++process) {
        for (std::uint32_t h = 0; h < kHandlesPerProcess; ++h) {
            Account& handle = open(process);
            EXPECT_TRUE(budget.take(handle, Budget::kHandleBytes - 1));
            EXPECT_TRUE(budget.take(handle, 1));
            EXPECT_FALSE(budget.take(handle, 1)) << "a byte past the handle's bound";
        }
        Account& more = open(process);
        EXPECT_FALSE(budget.take(more, 1)) << "another handle of a process at its bound";
        EXPECT_TRUE(budget.take(more, 0));
    }
    EXPECT_EQ(budget.held(), Budget::kHostBytes);
    Account& newcomer = open(kProcesses + 1);
    EXPECT_FALSE(budget.take(newcomer, 1)) << "a process of its own when all clients hold the host's bound";

    // What one handle gives back, another of any process may take; all of it comes back on close.
    budget.give(*handles[0], 100);
    EXPECT_TRUE(budget.take(newcomer, 100));
    EXPECT_FALSE(budget.take(*handles[1], 1));
    for (auto& handle : handles) budget.close(*handle);
    EXPECT_EQ(budget.held(), 0u);
    EXPECT_TRUE(budget.take(newcomer, Budget::kHandleBytes));
}

TEST(ClientBudget, AReplyTakesItsRequestsRoomAndOnlyWhatNoRequestCoveredRunsOver) {
    Budget budget;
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
    Budget budget;
    Account handle(1);
    constexpr std::size_t kMessage = 1000;  // of what the handle holds, a message's while it arrived
    ASSERT_TRUE(budget.take(handle, Budget::kHandleBytes));
    EXPECT_TRUE(budget.take(handle, kMessage, kMessage)) << "its request takes as much at the bound";
    EXPECT_EQ(budget.held(), Budget::kHandleBytes);
    EXPECT_FALSE(budget.take(handle, 2 * kMessage, kMessage)) << "more than there is room for";
    EXPECT_EQ(budget.held(), Budget::kHandleBytes - kMessage) << "the message's room is given back";
    budget.close(handle);
}

}  // namespace
}  // namespace hv::wdfhost::test
