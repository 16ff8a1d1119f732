// What the host holds for its clients: the buffers of the requests they sent and the replies they
// have not read yet, bounded for each handle, for each process whatever the number of its handles,
// and for all clients together.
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
    // Every client together: three processes at their bound, so one that runs away leaves the
    // usual two (an audio host and the control panel) room as large as its own.
    static constexpr std::size_t kHostBytes = 3 * kProcessBytes;
    // How far replies that no request's room covers (refusals, the headers of replies) may take a
    // bound past its end before the handle that queues them is dropped: above the headers of the
    // 4096 requests a handle may have running, so a client that reads never comes near it.
    static constexpr std::size_t kOverrunBytes = 1u << 20;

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
    // Holds `bytes` in place of the `released` bytes the handle held, whatever the bounds (a reply
    // takes its request's room); false when a bound is now past its end by more than the overrun.
    bool exchange(Account& account, std::size_t released, std::size_t bytes);
    void give(Account& account, std::size_t bytes);
    // Gives back all the handle holds (the handle is gone).
    void close(Account& account);

    std::size_t held() const;

private:
    void holdLocked(Account& account, std::size_t bytes);
    void giveLocked(Account& account, std::size_t bytes);

    mutable std::mutex lock_;
    std::map<PeerProcess, std::size_t> processes_;  // only processes holding something
    std::size_t held_ = 0;
};

}  // namespace hv::wdfhost
