// The ordered set of pending timers both clocks share.
#pragma once

#include <kclock/clock.h>

#include <map>
#include <unordered_map>
#include <utility>

namespace hv::kclock {

class TimerQueue {
public:
    TimerId add(Nanos due, std::function<void()> callback) {
        TimerId id = ++lastId_;
        auto it = timers_.emplace(Key{due, id}, std::move(callback)).first;
        index_.emplace(id, it->first);
        return id;
    }

    bool remove(TimerId id) {
        auto found = index_.find(id);
        if (found == index_.end()) return false;
        timers_.erase(found->second);
        index_.erase(found);
        return true;
    }

    bool empty() const { return timers_.empty(); }
    Nanos nextDue() const { return timers_.empty() ? -1 : timers_.begin()->first.first; }

    // Removes and returns the earliest timer.
    std::pair<Nanos, std::function<void()>> pop() {
        auto it = timers_.begin();
        std::pair<Nanos, std::function<void()>> out{it->first.first, std::move(it->second)};
        index_.erase(it->first.second);
        timers_.erase(it);
        return out;
    }

private:
    using Key = std::pair<Nanos, TimerId>;  // ties run in scheduling order
    std::map<Key, std::function<void()>> timers_;
    std::unordered_map<TimerId, Key> index_;
    TimerId lastId_ = 0;
};

}  // namespace hv::kclock
