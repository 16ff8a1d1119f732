// The messages left unfinished (see Connection::kUnfinishedMessageTime).
#include "host_internal.h"

#include <utility>
#include <vector>

namespace hv::wdfhost {

bool UnfinishedMessages::watch(std::weak_ptr<Connection> connection, Connection::Clock::time_point deadline) {
    std::lock_guard guard(lock_);
    const bool earliest = deadlines_.empty() || deadline < deadlines_.begin()->first;
    deadlines_.emplace(deadline, std::move(connection));
    return earliest;
}

std::optional<Connection::Clock::time_point> UnfinishedMessages::look(Connection::Clock::time_point now,
                                                                      std::optional<PeerProcess> wantedBy) {
    std::vector<std::weak_ptr<Connection>> due;
    {
        std::lock_guard guard(lock_);
        due.swap(overdue_);
        while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
            due.push_back(std::move(deadlines_.begin()->second));
            deadlines_.erase(deadlines_.begin());
        }
    }
    // The connections' own locks are taken with this one let go: a connection holds its lock when
    // it asks to be watched.
    std::vector<std::pair<Connection::Clock::time_point, std::weak_ptr<Connection>>> again;
    std::vector<std::weak_ptr<Connection>> overdue;
    for (auto& weak : due) {
        auto connection = weak.lock();
        if (!connection) continue;
        const auto deadline = connection->unfinishedDeadline();
        if (!deadline) continue;
        if (*deadline > now)
            again.emplace_back(*deadline, std::move(weak));
        else if (!wantedBy || !connection->endUnfinishedForRoom(*wantedBy, now))
            overdue.push_back(std::move(weak));
    }
    std::lock_guard guard(lock_);
    for (auto& [deadline, weak] : again) deadlines_.emplace(deadline, std::move(weak));
    for (auto& weak : overdue) overdue_.push_back(std::move(weak));
    if (deadlines_.empty()) return std::nullopt;
    return deadlines_.begin()->first;
}

void UnfinishedMessages::clear() {
    std::lock_guard guard(lock_);
    deadlines_.clear();
    overdue_.clear();
}

}  // namespace hv::wdfhost
