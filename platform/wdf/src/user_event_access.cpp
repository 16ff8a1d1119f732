#include "user_event_access.h"

#include <wdf/internal/thread_start.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace hv::wdf {
namespace {

// A write or read still in progress at two looks of the watchdog this far apart is interrupted: a
// non-blocking one takes microseconds, so only one that waits for the process lasts that long.
constexpr long kLookIntervalNs = 100'000'000;

// Its handler does nothing: a write or read it interrupts ends with EINTR, as the handler is installed
// without SA_RESTART. No other part of the host uses the signal.
int interruptSignal() {
    return SIGRTMAX - 3;
}

void doNothing(int) {}

// One per thread that has written or read a user event. `calls` is odd while the thread is inside
// a write or read; the watchdog compares it with what it saw at its previous look.
struct CallerSlot {
    std::atomic<std::uint64_t> calls{0};
    pthread_t thread{};
    std::uint64_t seen = 0;  // the watchdog's, under its lock
};

class CallWatchdog {
public:
    // Never destroyed: threads may still write or read while the process ends.
    static CallWatchdog& instance() {
        static auto* watchdog = new CallWatchdog;
        return *watchdog;
    }

    void enroll(CallerSlot* slot) {
        std::lock_guard guard(lock_);
        slots_.push_back(slot);
        if (started_) return;
        struct sigaction action {};
        action.sa_handler = doNothing;
        sigemptyset(&action.sa_mask);
        ::sigaction(interruptSignal(), &action, nullptr);
        try {
            startThread([this] { run(); }).detach();
            started_ = true;
        } catch (const std::system_error&) {
            // The system refused the thread: the next thread that enrolls asks again.
        }
    }

    void withdraw(CallerSlot* slot) {
        std::lock_guard guard(lock_);
        slots_.erase(std::remove(slots_.begin(), slots_.end(), slot), slots_.end());
    }

    // After a thread entered a write or read: wakes the watchdog when it rests.
    void noteCall() {
        if (!awake_.load()) {
            awake_.store(true);
            awake_.notify_one();
        }
    }

private:
    [[noreturn]] void run() {
        // A thread is named after the one that started it until it names itself.
        pthread_setname_np(pthread_self(), "hv-event-watch");
        const timespec interval{0, kLookIntervalNs};
        for (;;) {
            awake_.wait(false);
            ::nanosleep(&interval, nullptr);
            if (look()) continue;
            // Nothing was written or read since the previous look: rest until the next call. A
            // call that began before the flag fell, and so did not wake it, is seen by the look after.
            awake_.store(false);
            if (look()) awake_.store(true);
        }
    }

    // Interrupts the calls in progress since the previous look; true when any thread made one
    // since then or is in one.
    bool look() {
        std::lock_guard guard(lock_);
        bool active = false;
        for (CallerSlot* slot : slots_) {
            const std::uint64_t calls = slot->calls.load();
            if ((calls & 1) && calls == slot->seen) ::pthread_kill(slot->thread, interruptSignal());
            active |= (calls & 1) || calls != slot->seen;
            slot->seen = calls;
        }
        return active;
    }

    std::mutex lock_;
    std::vector<CallerSlot*> slots_;
    bool started_ = false;
    std::atomic<bool> awake_{true};  // false while the watchdog rests
};

// The calling thread's slot, enrolled at its first call and withdrawn when the thread ends.
class ThreadSlot {
public:
    ~ThreadSlot() {
        if (enrolled_) CallWatchdog::instance().withdraw(&slot_);
    }
    CallerSlot& get() {
        if (!enrolled_) {
            slot_.thread = ::pthread_self();
            CallWatchdog::instance().enroll(&slot_);
            enrolled_ = true;
        }
        return slot_;
    }

private:
    CallerSlot slot_;
    bool enrolled_ = false;
};

thread_local ThreadSlot threadSlot;

// Runs `call`, a write or read of a user event, under the watchdog; false when it was cut short.
template <class Call>
bool watched(Call call) {
    CallerSlot& slot = threadSlot.get();
    slot.calls.fetch_add(1);
    CallWatchdog::instance().noteCall();
    const bool cutShort = call() < 0 && errno == EINTR;
    slot.calls.fetch_add(1);
    return !cutShort;
}

// Whether a write or read of the description may wait. One that failed to say is let through:
// the call fails the same way.
bool blocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && !(flags & O_NONBLOCK);
}

}  // namespace

bool writeUserEvent(int fd, std::uint64_t value) {
    if (blocking(fd)) return false;
    return watched([&] { return ::write(fd, &value, sizeof value); });
}

bool readUserEvent(int fd) {
    if (blocking(fd)) return false;
    std::uint64_t value;
    return watched([&] { return ::read(fd, &value, sizeof value); });
}

}  // namespace hv::wdf
