// What the host holds for its clients: the buffers of the requests they sent and the replies they
// have not read yet, the records each request and each connection costs the host beside them,
// bounded for each handle, for each process whatever the number of its handles, and for all
// clients together beyond what each process may always hold.
#pragma once

#include "peer_process.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

namespace hv::wdfhost {

class ClientBudget {
public:
    // The buffers one handle's requests and unread replies may make the host hold. The driver's
    // largest request is a 64 KiB control transfer with its header; this leaves room for a hundred
    // of them, or several of the longest buffers a request may have.
    static constexpr std::size_t kHandleBytes = 16u << 20;
    // One process: a few handles at their bound (the audio host and the control panel keep one or
    // two each), so more handles do not buy a process more of the host.
    static constexpr std::size_t kProcessBytes = 4 * kHandleBytes;
    // What every process may hold whatever the others hold: the longest request's buffers in and
    // out (1 MiB each) with room beside them for a dozen threads' control transfers and their
    // records, more than the audio driver, the hardware library and the control panel have in
    // flight at once. The host bound does not cover it, so that no set of processes takes it.
    static constexpr std::size_t kReserveBytes = 4u << 20;
    // Every client together, beyond their reserves: three processes at their bound, so one that
    // runs away leaves the usual two (an audio host and the control panel) room as large as its own.
    // What the host holds for clients is at most this and a reserve for each client process.
    static constexpr std::size_t kHostBytes = 3 * kProcessBytes;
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

    // What one handle holds; changed only through the budget.
    struct Account {
        explicit Account(PeerProcess process) : process(process) {}
        const PeerProcess process;
        std::size_t held = 0;
    };

    // Takes room for `bytes` more when the handle, its process and the host all stay within their
    // bounds; false (nothing taken) otherwise. `instead`: room the handle already holds for the same
    // buffers, given back either way in the same step (what a message held while it arrived passes
    // to its request, and no other handle can take it in between).
    bool take(Account& account, std::size_t bytes, std::size_t instead = 0);
    // Takes a new connection's keep; false when its handle cannot be kept.
    bool open(Account& account) { return take(account, kConnectionBytes); }
    // The room a request with buffers of these bytes holds from its message to its reply.
    static constexpr std::size_t requestRoom(std::size_t buffers) { return buffers + kRequestBytes; }
    // Holds `bytes` in place of the `released` bytes the handle held, whatever the bounds (a reply
    // takes its request's room); false when a bound is now past its end by more than the overrun.
    bool exchange(Account& account, std::size_t released, std::size_t bytes);
    void give(Account& account, std::size_t bytes);
    // Gives back all the handle holds (the handle is gone).
    void close(Account& account);
    // True once, after much has been given back since it last said so (a quarter of what is still
    // held, and a mebibyte at least): the heap the clients' many small blocks took is worth handing
    // back to the system then, and trims grow rarer the more the clients hold.
    bool trimDue();

    std::size_t held() const;
    // What processes hold beyond their reserves, the part the host bound bounds.
    std::size_t heldBeyondReserves() const;

private:
    void holdLocked(Account& account, std::size_t bytes);
    void giveLocked(Account& account, std::size_t bytes);
    // Moves a process's holding to `now`, keeping the sum beyond the reserves.
    void setProcessLocked(std::map<PeerProcess, std::size_t>::iterator it, std::size_t now);

    static constexpr std::size_t kTrimAfterBytes = 1u << 20;
    static constexpr std::size_t kTrimAfterHeldFraction = 4;

    mutable std::mutex lock_;
    std::map<PeerProcess, std::size_t> processes_;  // only processes holding something
    std::size_t held_ = 0;
    std::size_t beyond_ = 0;  // the sum of what each process holds past its reserve
    std::size_t givenSinceTrim_ = 0;
};

}  // namespace hv::wdfhost
