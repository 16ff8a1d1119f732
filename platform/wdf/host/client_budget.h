// What the host holds for its clients: the buffers of the requests they sent and the replies they
// have not read yet, the records each request and each connection costs the host beside them,
// bounded for each handle, for each process whatever the number of its handles, and for all
// clients together: the host bound, and beside it a fixed number of reserves for processes that
// are alive.
#pragma once

#include "peer_process.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace hv::wdfhost {

// What holds room for a process and can be ended to give it back (a connection).
class RoomHolder {
public:
    // Ends it, if that can be done without waiting: it is asked under the budget's lock, so it may
    // take no lock that is held while the budget is asked. False: ask again later.
    virtual bool endForRoom() = 0;

protected:
    ~RoomHolder() = default;
};

class ClientBudget {
public:
    // The buffers one handle's requests and unread replies may make the host hold. The driver's
    // largest request is a 64 KiB control transfer with its header; this leaves room for a hundred
    // of them, or several of the longest buffers a request may have.
    static constexpr std::size_t kHandleBytes = 16u << 20;
    // One process: a few handles at their bound (the audio host and the control panel keep one or
    // two each), so more handles do not buy a process more of the host.
    static constexpr std::size_t kProcessBytes = 4 * kHandleBytes;
    // What a process that holds a reserve may hold whatever the others hold: the longest request's
    // buffers in and out (1 MiB each) with room beside them for a dozen threads' control transfers
    // and their records, more than the audio driver, the hardware library and the control panel
    // have in flight at once. The host bound does not cover it, so that no set of processes takes it.
    static constexpr std::size_t kReserveBytes = 4u << 20;
    // The reserves there are. A live process takes one when it first holds something and one is
    // free, and keeps it while it holds anything and lives; an ended process's reserve falls under
    // the host bound, or, when that has no room, the connections that hold it are ended. Far more
    // than the clients of one machine (audio hosts, the control panel, the settings tool): only
    // that many live processes, each holding a connection, keep a newcomer out of them.
    static constexpr std::size_t kReserves = 16;
    // Every client together, beyond the reserves: three processes at their bound, so one that
    // runs away leaves the usual two (an audio host and the control panel) room as large as its own.
    static constexpr std::size_t kHostBytes = 3 * kProcessBytes;
    // What the host holds for clients, whatever the number of processes, living or ended.
    static constexpr std::size_t kClientsBytes = kHostBytes + kReserves * kReserveBytes;
    // How far replies that no request's room covers (refusals, the headers of replies) may take a
    // bound past its end before the handle that queues them is dropped: above the headers of the
    // 4096 requests a handle may have running, so a client that reads never comes near it.
    static constexpr std::size_t kOverrunBytes = 1u << 20;
    // What a request costs the host beside its buffers, from its message to its reply (measured:
    // its record in its queue and in the running map, the framework's request with its system
    // buffer header, the dispatch's closure), so that requests of no bytes count too.
    static constexpr std::size_t kRequestBytes = 512;
    // What an open connection costs the host from its accept to its close (measured: the
    // connection, its file object and the driver's context, its entries in the server's and the
    // framework's tables, the socket's receive work).
    static constexpr std::size_t kConnectionBytes = 8u << 10;

    // What one handle holds; changed only through the budget. `holder`: what the budget may end to
    // have it back (none: never ended).
    struct Account {
        explicit Account(PeerProcess process, RoomHolder* holder = nullptr)
            : process(process), holder(holder) {}
        const PeerProcess process;
        RoomHolder* const holder;
        std::size_t held = 0;
        std::size_t given = 0;  // given back while the handle lives, counted for a trim at its close
    };

    // `alive`: whether a process still runs, asked when it would take a reserve.
    explicit ClientBudget(std::function<bool(PeerProcess)> alive = [](PeerProcess p) {
        return peerProcessAlive(p);
    });
    // Called, outside the budget's lock, with the process a take was refused to for want of the
    // host's room (not its own handle's or process's): room others hold is wanted. Set before use.
    void onRoomWanted(std::function<void(PeerProcess)> wanted);

    // Takes room for `bytes` more when the handle, its process and the host all stay within their
    // bounds (a live process's first bytes in its reserve); false (nothing taken) otherwise. `instead`: room
    // the handle already holds for the same buffers, given back either way in the same step (what a message
    // held while it arrived passes to its request, and no other handle can take it in between).
    bool take(Account& account, std::size_t bytes, std::size_t instead = 0);
    // Takes a new connection's keep; false when its handle cannot be kept.
    bool open(Account& account) { return take(account, kConnectionBytes); }
    // The room a request with buffers of these bytes holds from its message to its reply.
    static constexpr std::size_t requestRoom(std::size_t buffers) { return buffers + kRequestBytes; }
    // Holds `bytes` in place of the `released` bytes the handle held, whatever the bounds (a reply
    // takes its request's room); false when a bound is now past its end by more than the overrun.
    bool exchange(Account& account, std::size_t released, std::size_t bytes);
    void give(Account& account, std::size_t bytes);
    // Gives back all the handle holds (the handle is gone, and so are the blocks it freed).
    void close(Account& account);
    // True once, after much has been given back since it last said so (a quarter of what is still
    // held, and a mebibyte at least): the heap the clients' many small blocks took is worth handing
    // back to the system then, and trims grow rarer the more the clients hold. What a handle gave
    // back counts at its close: its room goes back before its blocks are freed, often on another
    // thread, and a trim between the two would leave them in the heap.
    bool trimDue();

    // The processes that hold a reserve, to be checked for having ended.
    std::vector<PeerProcess> reserveHolders() const;
    // The process has ended: it takes no reserve any more, and the one it holds falls under the host
    // bound. When the host has no room for it, with `endHolders` its connections are ended (their
    // room comes back as they go) and the reserve is free once they have gone.
    void processEnded(PeerProcess process, bool endHolders);

    std::size_t held() const;
    // What processes hold beyond their reserves, the part the host bound bounds.
    std::size_t heldBeyondReserves() const;
    std::size_t reservesTaken() const;

private:
    struct Process {
        std::size_t held = 0;
        bool reserved = false;        // holds one of the reserves
        bool ended = false;           // known to have ended: takes no reserve
        std::set<Account*> accounts;  // its handles that hold something
    };
    using Processes = std::map<PeerProcess, Process>;

    void holdLocked(Account& account, std::size_t bytes);
    void giveLocked(Account& account, std::size_t bytes);
    // What a process holding `held` holds under the host bound.
    static std::size_t beyondReserve(const Process& process, std::size_t held);
    // Moves a process's holding to `now`, keeping the sum beyond the reserves.
    void setProcessLocked(Process& process, std::size_t now);
    // A process with no reserve takes a free one if it is alive.
    void reserveLocked(PeerProcess key, Process& process);
    void setReservedLocked(Process& process, bool reserved);
    // A process that holds nothing is forgotten, its reserve freed.
    void forgetIfEmptyLocked(Processes::iterator it);

    static constexpr std::size_t kTrimAfterBytes = 1u << 20;
    static constexpr std::size_t kTrimAfterHeldFraction = 4;

    const std::function<bool(PeerProcess)> alive_;
    std::function<void(PeerProcess)> wanted_;  // under lock_
    mutable std::mutex lock_;
    Processes processes_;  // only processes holding something
    std::size_t held_ = 0;
    std::size_t beyond_ = 0;  // the sum of what each process holds past its reserve
    std::size_t reserves_ = 0;
    std::size_t givenSinceTrim_ = 0;
};

}  // namespace hv::wdfhost
