// The threads the clients' requests may hold in the driver, shared out among their processes.
#pragma once

#include "peer_process.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace hv::wdfhost {

// The threads in the driver that the processes share beyond their own, and those one process may
// hold (its own among them). With a few clients' own threads beside them, some 60 threads wait on a
// silent device at most, which a machine carries easily; past 16 a process waits, more than an
// audio host and a control panel use at once.
constexpr int kSharedDispatchThreads = 48;
constexpr int kDispatchThreadsPerProcess = 16;

// The threads the clients' requests may hold in the driver at once. A request that waits on a
// silent device holds its thread until it times out: the processes draw on a shared pool, each up
// to its cap, and each has threads of its own beside it that no other process can take (one for
// any of its requests, one for a handle that has nothing in the driver), so a process that waits on
// the device never holds up one that does not. Work that finds no thread waits for one; a thread
// given back goes to the waiting processes in turn.
class DispatchSlots {
public:
    // Which of its process's threads a work holds.
    enum class Kind { Process, IdleHandle };
    // The work a thread given back goes on with, and the process whose it is.
    struct Next {
        PeerProcess process = 0;
        std::function<void()> work;
        explicit operator bool() const { return static_cast<bool>(work); }
    };

    DispatchSlots(int shared, int perProcess);
    // True: a thread was free for the process (a handle's with nothing in the driver: `idleHandle`),
    // now taken as `*kind`; the caller runs the work. False: the work waits for a thread and runs on
    // the thread that gives one back.
    bool enterOrWait(PeerProcess process, bool idleHandle, std::function<void()> work, Kind* kind);
    // Gives back a thread: the waiting work to run at once on it, or empty.
    Next leave(PeerProcess process, Kind kind);

private:
    struct Process {
        int inUse = 0;  // threads of Kind::Process
        bool idleHandleInUse = false;
        std::deque<std::function<void()>> waiting;
    };
    bool mayTakeLocked(const Process& process) const;
    void takeLocked(Process& process);

    const int shared_;
    const int perProcess_;
    std::mutex lock_;
    std::map<PeerProcess, Process> processes_;  // only processes holding or waiting for a thread
    std::deque<PeerProcess> turns_;             // processes with waiting work, next first
    int sharedInUse_ = 0;
};

}  // namespace hv::wdfhost
