// The clock of messages left unfinished (see Connection::kUnfinishedMessageTime).
#include "host_internal.h"

#include <pthread.h>

#include <vector>

namespace hv::wdfhost {

UnfinishedMessages::~UnfinishedMessages() {
    stop();
}

void UnfinishedMessages::watch(std::weak_ptr<Connection> connection, Connection::Clock::time_point deadline) {
    std::lock_guard guard(lock_);
    if (stopping_) return;
    const bool earliest = deadlines_.empty() || deadline < deadlines_.begin()->first;
    deadlines_.emplace(deadline, std::move(connection));
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
    else if (earliest)
        changed_.notify_one();
}

void UnfinishedMessages::stop() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        deadlines_.clear();
    }
    changed_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void UnfinishedMessages::run() {
    pthread_setname_np(pthread_self(), "hvhost-unfinish");
    std::unique_lock guard(lock_);
    while (!stopping_) {
        if (deadlines_.empty()) {
            changed_.wait(guard);
            continue;
        }
        const auto now = Connection::Clock::now();
        if (const auto earliest = deadlines_.begin()->first; earliest > now) {
            changed_.wait_until(guard, earliest);  // a copy: the entry may go while it waits
            continue;
        }
        std::vector<std::weak_ptr<Connection>> due;
        while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
            due.push_back(std::move(deadlines_.begin()->second));
            deadlines_.erase(deadlines_.begin());
        }
        guard.unlock();
        std::vector<std::pair<Connection::Clock::time_point, std::weak_ptr<Connection>>> again;
        for (auto& weak : due)
            if (auto connection = weak.lock())
                if (auto later = connection->endIfUnfinished(now))
                    again.emplace_back(*later, std::move(weak));
        guard.lock();
        if (!stopping_)
            for (auto& [deadline, weak] : again) deadlines_.emplace(deadline, std::move(weak));
    }
}

}  // namespace hv::wdfhost
