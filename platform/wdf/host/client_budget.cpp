// The host's accounts of what its clients make it hold.
#include "client_budget.h"

#include <algorithm>
#include <utility>

namespace hv::wdfhost {

namespace {
// Replies may have taken a bound past its end: there is no room then.
std::size_t room(std::size_t bound, std::size_t held) {
    return held < bound ? bound - held : 0;
}
}  // namespace

ClientBudget::ClientBudget(std::function<bool(PeerProcess)> alive) : alive_(std::move(alive)) {}

void ClientBudget::onRoomWanted(std::function<void(PeerProcess)> wanted) {
    std::lock_guard guard(lock_);
    wanted_ = std::move(wanted);
}

bool ClientBudget::take(Account& account, std::size_t bytes, std::size_t instead) {
    std::unique_lock guard(lock_);
    giveLocked(account, instead);
    auto it = processes_.try_emplace(account.process).first;
    Process& process = it->second;
    if (bytes > room(kHandleBytes, account.held) || bytes > room(kProcessBytes, process.held)) {
        forgetIfEmptyLocked(it);
        return false;
    }
    reserveLocked(account.process, process);
    // Within its reserve a process needs no room of the host's; past it, only the part past it.
    const std::size_t hostNeeds =
        beyondReserve(process, process.held + bytes) - beyondReserve(process, process.held);
    if (hostNeeds > room(kHostBytes, beyond_)) {
        forgetIfEmptyLocked(it);
        const auto wanted = wanted_;
        guard.unlock();
        if (wanted) wanted(account.process);
        return false;
    }
    holdLocked(account, bytes);
    return true;
}

bool ClientBudget::exchange(Account& account, std::size_t released, std::size_t bytes) {
    std::lock_guard guard(lock_);
    giveLocked(account, released);
    holdLocked(account, bytes);
    auto it = processes_.find(account.process);
    const std::size_t process = it == processes_.end() ? 0 : it->second.held;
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
    givenSinceTrim_ += std::exchange(account.given, 0);
}

bool ClientBudget::trimDue() {
    std::lock_guard guard(lock_);
    if (givenSinceTrim_ < std::max(kTrimAfterBytes, held_ / kTrimAfterHeldFraction)) return false;
    givenSinceTrim_ = 0;
    return true;
}

std::vector<PeerProcess> ClientBudget::reserveHolders() const {
    std::lock_guard guard(lock_);
    std::vector<PeerProcess> holders;
    for (const auto& [key, process] : processes_)
        if (process.reserved) holders.push_back(key);
    return holders;
}

void ClientBudget::processEnded(PeerProcess key, bool endHolders) {
    std::lock_guard guard(lock_);
    auto it = processes_.find(key);
    if (it == processes_.end()) return;
    Process& process = it->second;
    process.ended = true;
    if (!process.reserved) return;
    if (std::min(process.held, kReserveBytes) <= room(kHostBytes, beyond_)) {
        setReservedLocked(process, false);
        return;
    }
    if (!endHolders) return;
    for (Account* account : process.accounts)
        if (account->holder) account->holder->endForRoom();
}

void ClientBudget::holdLocked(Account& account, std::size_t bytes) {
    if (bytes == 0) return;
    Process& process = processes_.try_emplace(account.process).first->second;
    if (account.held == 0) process.accounts.insert(&account);
    account.held += bytes;
    setProcessLocked(process, process.held + bytes);
    held_ += bytes;
}

void ClientBudget::giveLocked(Account& account, std::size_t bytes) {
    if (bytes == 0) return;
    account.held -= bytes;
    held_ -= bytes;
    account.given += bytes;
    auto it = processes_.find(account.process);
    setProcessLocked(it->second, it->second.held - bytes);
    if (account.held == 0) it->second.accounts.erase(&account);
    forgetIfEmptyLocked(it);
}

std::size_t ClientBudget::beyondReserve(const Process& process, std::size_t held) {
    if (!process.reserved) return held;
    return held > kReserveBytes ? held - kReserveBytes : 0;
}

void ClientBudget::setProcessLocked(Process& process, std::size_t now) {
    beyond_ = beyond_ - beyondReserve(process, process.held) + beyondReserve(process, now);
    process.held = now;
}

void ClientBudget::reserveLocked(PeerProcess key, Process& process) {
    if (process.reserved || process.ended || reserves_ == kReserves || !isVisibleProcess(key)) return;
    // Asked once: a process that has ended never takes a reserve, and one that lives keeps it.
    if (alive_(key))
        setReservedLocked(process, true);
    else
        process.ended = true;
}

void ClientBudget::setReservedLocked(Process& process, bool reserved) {
    beyond_ -= beyondReserve(process, process.held);
    process.reserved = reserved;
    beyond_ += beyondReserve(process, process.held);
    reserves_ = reserved ? reserves_ + 1 : reserves_ - 1;
}

void ClientBudget::forgetIfEmptyLocked(Processes::iterator it) {
    if (it->second.held != 0) return;
    if (it->second.reserved) setReservedLocked(it->second, false);
    processes_.erase(it);
}

std::size_t ClientBudget::held() const {
    std::lock_guard guard(lock_);
    return held_;
}

std::size_t ClientBudget::heldBeyondReserves() const {
    std::lock_guard guard(lock_);
    return beyond_;
}

std::size_t ClientBudget::reservesTaken() const {
    std::lock_guard guard(lock_);
    return reserves_;
}

}  // namespace hv::wdfhost
