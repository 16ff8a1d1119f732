#include "user_event_write.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

namespace hv::wdf {
namespace {

// A write still in progress at two looks of the watchdog this far apart is interrupted: a
// non-blocking one takes microseconds, so only a write that waits for the process lasts that long.
constexpr long kLookIntervalNs = 100'000'000;

// Its handler does nothing: a write it interrupts ends with EINTR, as the handler is installed
// without SA_RESTART. No other part of the host uses the signal.
int interruptSignal() {
    return SIGRTMAX - 3;
}

void doNothing(int) {}

// One per thread that has written to a user event. `writes` is odd while the thread is inside a
// write; the watchdog compares it with what it saw at its previous look.
struct WriterSlot {
    std::atomic<std::uint64_t> writes{0};
    pthread_t thread{};
    std::uint64_t seen = 0;  // the watchdog's, under its lock
};

class WriteWatchdog {
public:
    // Never destroyed: threads may still write while the process ends.
    static WriteWatchdog& instance() {
        static auto* watchdog = new WriteWatchdog;
        return *watchdog;
    }

    void enroll(WriterSlot* slot) {
        std::lock_guard guard(lock_);
        slots_.push_back(slot);
        if (started_) return;
        struct sigaction action {};
        action.sa_handler = doNothing;
        sigemptyset(&action.sa_mask);
        ::sigaction(interruptSignal(), &action, nullptr);
        std::thread([this] { run(); }).detach();
        started_ = true;
    }

    void withdraw(WriterSlot* slot) {
        std::lock_guard guard(lock_);
        slots_.erase(std::remove(slots_.begin(), slots_.end(), slot), slots_.end());
    }

    // After a thread entered a write: wakes the watchdog when it rests.
    void noteWrite() {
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
            // Nothing was written since the previous look: rest until the next write. A write
            // that began before the flag fell, and so did not wake it, is seen by the look after.
            awake_.store(false);
            if (look()) awake_.store(true);
        }
    }

    // Interrupts the writes in progress since the previous look; true when any thread wrote since
    // then or is writing.
    bool look() {
        std::lock_guard guard(lock_);
        bool active = false;
        for (WriterSlot* slot : slots_) {
            const std::uint64_t writes = slot->writes.load();
            if ((writes & 1) && writes == slot->seen) ::pthread_kill(slot->thread, interruptSignal());
            active |= (writes & 1) || writes != slot->seen;
            slot->seen = writes;
        }
        return active;
    }

    std::mutex lock_;
    std::vector<WriterSlot*> slots_;
    bool started_ = false;
    std::atomic<bool> awake_{true};  // false while the watchdog rests
};

// The calling thread's slot, enrolled at its first write and withdrawn when the thread ends.
class ThreadSlot {
public:
    ~ThreadSlot() {
        if (enrolled_) WriteWatchdog::instance().withdraw(&slot_);
    }
    WriterSlot& get() {
        if (!enrolled_) {
            slot_.thread = ::pthread_self();
            WriteWatchdog::instance().enroll(&slot_);
            enrolled_ = true;
        }
        return slot_;
    }

private:
    WriterSlot slot_;
    bool enrolled_ = false;
};

thread_local ThreadSlot threadSlot;

}  // namespace

bool writeUserEvent(int fd, std::uint64_t value) {
    WriterSlot& slot = threadSlot.get();
    slot.writes.fetch_add(1);
    WriteWatchdog::instance().noteWrite();
    const bool cutShort = ::write(fd, &value, sizeof value) < 0 && errno == EINTR;
    slot.writes.fetch_add(1);
    return !cutShort;
}

}  // namespace hv::wdf
