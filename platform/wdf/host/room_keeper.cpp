// The thread that gives back room others want (see RoomKeeper).
#include "host_internal.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace hv::wdfhost {

RoomKeeper::RoomKeeper(ClientBudget& budget, UnfinishedMessages& unfinished)
    : budget_(budget), unfinished_(unfinished) {
    budget_.onRoomWanted([this](PeerProcess process) { wanted(process); });
}

RoomKeeper::~RoomKeeper() {
    stop();
    budget_.onRoomWanted(nullptr);
}

void RoomKeeper::watch(std::weak_ptr<Connection> connection, Clock::time_point deadline) {
    if (!unfinished_.watch(std::move(connection), deadline)) return;
    std::lock_guard guard(lock_);
    setDueLocked(std::min(due_, deadline));
    if (!stopping_ && startLocked()) changed_.notify_one();
}

void RoomKeeper::wanted(PeerProcess process) {
    std::lock_guard guard(lock_);
    wantedBy_ = process;
    setDueLocked(Clock::time_point::min());
    if (!stopping_ && startLocked()) changed_.notify_one();
}

void RoomKeeper::onReadingPath() {
    if (ticking_.load(std::memory_order_relaxed)) return;
    const auto now = Clock::now();
    std::optional<PeerProcess> wantedBy;
    {
        std::lock_guard guard(lock_);
        if (stopping_) return;
        // Reserves taken are checked a while after, and every while until none is taken.
        if (due_ == Clock::time_point::max() && budget_.reservesTaken() > 0)
            setDueLocked(now + kReserveCheck);
        if (startLocked()) {
            changed_.notify_one();
            return;
        }
        if (now < due_) return;
        wantedBy = std::exchange(wantedBy_, std::nullopt);
        setDueLocked(Clock::time_point::max());
    }
    const auto next = work(now, wantedBy);
    std::lock_guard guard(lock_);
    setDueLocked(std::min(due_, next));
}

void RoomKeeper::stop() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_one();
    if (thread_.joinable()) thread_.join();
    unfinished_.clear();
}

bool RoomKeeper::startLocked() {
    if (thread_.joinable()) return true;
    // A thread the system refused is asked for again a while later, not at every read.
    const auto now = Clock::now();
    if (lastStartTried_ != Clock::time_point{} && now - lastStartTried_ < kReserveCheck) return false;
    lastStartTried_ = now;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        return false;
    }
    setDueLocked(due_);
    return true;
}

void RoomKeeper::setDueLocked(Clock::time_point due) {
    due_ = due;
    ticking_.store(thread_.joinable() && due_ != Clock::time_point::max(), std::memory_order_relaxed);
}

void RoomKeeper::run() {
    pthread_setname_np(pthread_self(), "hvhost-room");
    std::unique_lock guard(lock_);
    while (!stopping_) {
        if (Clock::now() < due_) {
            if (due_ == Clock::time_point::max())
                changed_.wait(guard);
            else
                changed_.wait_until(guard, Clock::time_point(due_));  // a copy: it may change while it waits
            continue;
        }
        const auto wantedBy = std::exchange(wantedBy_, std::nullopt);
        setDueLocked(Clock::time_point::max());
        guard.unlock();
        const auto next = work(Clock::now(), wantedBy);
        guard.lock();
        setDueLocked(std::min(due_, next));
    }
}

RoomKeeper::Clock::time_point RoomKeeper::work(Clock::time_point now, std::optional<PeerProcess> wantedBy) {
    const auto next = unfinished_.look(now, wantedBy).value_or(Clock::time_point::max());
    if (budget_.reservesTaken() == 0) return next;
    checkReserves(wantedBy.has_value());
    return std::min(next, now + kReserveCheck);
}

void RoomKeeper::checkReserves(bool wanted) {
    // Ended processes' connections are ended for their reserves only when room is wanted or the
    // reserves run short: till then a handle passed on by a process that ended keeps its room.
    const bool scarce = budget_.reservesTaken() * 2 >= ClientBudget::kReserves;
    for (PeerProcess process : budget_.reserveHolders())
        if (!peerProcessAlive(process)) budget_.processEnded(process, wanted || scarce);
}

}  // namespace hv::wdfhost
