// The host's accounts of what its clients make it hold.
#include "client_budget.h"

#include <algorithm>

namespace hv::wdfhost {

namespace {
std::size_t beyondReserve(std::size_t held) {
    return held > ClientBudget::kReserveBytes ? held - ClientBudget::kReserveBytes : 0;
}
// Replies may have taken a bound past its end: there is no room then.
std::size_t room(std::size_t bound, std::size_t held) {
    return held < bound ? bound - held : 0;
}
}  // namespace

bool ClientBudget::take(Account& account, std::size_t bytes, std::size_t instead) {
    std::lock_guard guard(lock_);
    giveLocked(account, instead);
    auto it = processes_.find(account.process);
    const std::size_t process = it == processes_.end() ? 0 : it->second;
    // Within its reserve a process needs no room of the host's; past it, only the part past it.
    const std::size_t beyondNow = beyondReserve(process);
    const std::size_t hostNeeds = beyondReserve(process + bytes) - beyondNow;
    if (bytes > room(kHandleBytes, account.held) || bytes > room(kProcessBytes, process) ||
        hostNeeds > room(kHostBytes, beyond_))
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
           beyond_ <= kHostBytes + kOverrunBytes;
}

void ClientBudget::give(Account& account, std::size_t bytes) {
    std::lock_guard guard(lock_);
    giveLocked(account, bytes);
}

void ClientBudget::close(Account& account) {
    std::lock_guard guard(lock_);
    giveLocked(account, account.held);
}

bool ClientBudget::trimDue() {
    std::lock_guard guard(lock_);
    if (givenSinceTrim_ < std::max(kTrimAfterBytes, held_ / kTrimAfterHeldFraction)) return false;
    givenSinceTrim_ = 0;
    return true;
}

void ClientBudget::holdLocked(Account& account, std::size_t bytes) {
    if (bytes == 0) return;
    account.held += bytes;
    auto it = processes_.try_emplace(account.process, 0).first;
    setProcessLocked(it, it->second + bytes);
    held_ += bytes;
}

void ClientBudget::giveLocked(Account& account, std::size_t bytes) {
    if (bytes == 0) return;
    account.held -= bytes;
    held_ -= bytes;
    givenSinceTrim_ += bytes;
    auto it = processes_.find(account.process);
    setProcessLocked(it, it->second - bytes);
    if (it->second == 0) processes_.erase(it);
}

void ClientBudget::setProcessLocked(std::map<PeerProcess, std::size_t>::iterator it, std::size_t now) {
    beyond_ = beyond_ - beyondReserve(it->second) + beyondReserve(now);
    it->second = now;
}

std::size_t ClientBudget::held() const {
    std::lock_guard guard(lock_);
    return held_;
}

std::size_t ClientBudget::heldBeyondReserves() const {
    std::lock_guard guard(lock_);
    return beyond_;
}

}  // namespace hv::wdfhost
