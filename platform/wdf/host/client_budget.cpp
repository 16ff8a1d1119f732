// The host's accounts of what its clients make it hold.
#include "client_budget.h"

namespace hv::wdfhost {

bool ClientBudget::take(Account& account, std::size_t bytes, std::size_t instead) {
    std::lock_guard guard(lock_);
    giveLocked(account, instead);
    auto it = processes_.find(account.process);
    const std::size_t process = it == processes_.end() ? 0 : it->second;
    // Replies may have taken a bound past its end: there is no room then.
    auto room = [](std::size_t bound, std::size_t held) { return held < bound ? bound - held : 0; };
    if (bytes > room(kHandleBytes, account.held) || bytes > room(kProcessBytes, process) ||
        bytes > room(kHostBytes, held_))
        return false;
    holdLocked(account, bytes);
    return true;
}

bool ClientBudget::exchange(Account& account, std::size_t released, std::size_t bytes) {
    std::lock_guard guard(lock_);
    giveLocked(account, released);
    holdLocked(account, bytes);
    auto it = processes_.find(account.process);
    const std::size_t process = it == processes_.end() ? 0 : it->second;
    return account.held <= kHandleBytes + kOverrunBytes && process <= kProcessBytes + kOverrunBytes &&
           held_ <= kHostBytes + kOverrunBytes;
}

void ClientBudget::give(Account& account, std::size_t bytes) {
    std::lock_guard guard(lock_);
    giveLocked(account, bytes);
}

void ClientBudget::close(Account& account) {
    std::lock_guard guard(lock_);
    giveLocked(account, account.held);
}

void ClientBudget::holdLocked(Account& account, std::size_t bytes) {
    if (bytes == 0) return;
    account.held += bytes;
    processes_[account.process] += bytes;
    held_ += bytes;
}

void ClientBudget::giveLocked(Account& account, std::size_t bytes) {
    if (bytes == 0) return;
    account.held -= bytes;
    held_ -= bytes;
    auto it = processes_.find(account.process);
    if ((it->second -= bytes) == 0) processes_.erase(it);
}

std::size_t ClientBudget::held() const {
    std::lock_guard guard(lock_);
    return held_;
}

}  // namespace hv::wdfhost
