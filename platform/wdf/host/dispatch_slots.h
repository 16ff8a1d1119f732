// The threads the clients' requests may hold in the driver, shared out among their processes.
#pragma once

#include "peer_process.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace hv::wdfhost {

// The threads in the driver that the processes share, those one process may hold, and those the
// processes hold as their own beside the shared ones, all processes together: for any request, and
// for a handle with nothing in the driver. At most 128 threads wait on a silent device, which a
// machine carries easily, however many processes there are; past 16 a process waits, more than an
// audio host and a control panel use at once; 64 processes that wait on the device hold up no
// other, and 16 handles with nothing in the driver are served beside any number that wait.
constexpr int kSharedDispatchThreads = 48;
constexpr int kDispatchThreadsPerProcess = 16;
constexpr int kOwnDispatchThreads = 64;
constexpr int kIdleHandleDispatchThreads = 16;

// The threads the clients' requests may hold in the driver at once. A request that waits on a
// silent device holds its thread until it times out: the processes draw on a shared pool, each up
// to its cap, and each has threads of its own beside it that no other process can take (one for
// any of its requests, one for a handle that has nothing in the driver), so a process that waits on
// the device does not hold up one that does not. The own threads come out of bounded pools too, so
// the threads do not grow with the processes a program makes: once every one is taken, a process
// without one draws on the shared pool or waits like the others. Work that finds no thread waits
// for one; a thread given back goes to the waiting processes in turn.
class DispatchSlots {
public:
    // Which thread a work holds: one of its process's own, one of the shared pool, or its
    // process's own for a handle with nothing in the driver.
    enum class Kind { Own, Shared, IdleHandle };
    // The work a thread given back goes on with, the process whose it is and the thread it holds.
    struct Next {
        PeerProcess process = 0;
        Kind kind = Kind::Own;
        std::function<void()> work;
        explicit operator bool() const { return static_cast<bool>(work); }
    };

    DispatchSlots(int shared, int perProcess, int own, int idleHandles);
    // True: a thread was free for the process (a handle's with nothing in the driver: `idleHandle`),
    // now taken as `*kind`; the caller runs the work. False: the work waits for a thread and runs on
    // the thread that gives one back.
    bool enterOrWait(PeerProcess process, bool idleHandle, std::function<void()> work, Kind* kind);
    // Gives back a thread: the waiting work to run at once on it, or empty.
    Next leave(PeerProcess process, Kind kind);

private:
    struct Process {
        bool ownInUse = false;  // its own thread for any of its requests
        int sharedInUse = 0;
        bool idleHandleInUse = false;
        std::deque<std::function<void()>> waiting;
    };
    // The thread a request of the process may take now, if any.
    bool freeThreadLocked(const Process& process, Kind* kind) const;
    void takeLocked(Process& process, Kind kind);

    const int shared_;
    const int perProcess_;
    const int own_;
    const int idleHandles_;
    std::mutex lock_;
    std::map<PeerProcess, Process> processes_;  // only processes holding or waiting for a thread
    std::deque<PeerProcess> turns_;             // processes with waiting work, next first
    int sharedInUse_ = 0;
    int ownInUse_ = 0;
    int idleHandlesInUse_ = 0;
};

}  // namespace hv::wdfhost
