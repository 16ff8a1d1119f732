// The messages of one handle's byte stream, as the host takes them in: a message begun and not yet
// whole holds room in the handle's budget for the bytes of it that have arrived, as a request's
// buffers do; one the budget has no room for is let go as its bytes arrive and handed on without
// its body, to be refused as any request beyond the bounds is (a short message of another kind is
// kept).
#pragma once

#include "client_budget.h"

#include <win32/internal/device_wire.h>

#include <cstdint>
#include <deque>
#include <vector>

namespace hv::wdfhost {

class MessageIntake {
public:
    struct Message {
        win32::wire::Header header;
        std::vector<std::uint8_t> body;
        bool unheld = false;  // no room for it: its bytes were let go and `body` is empty
        // The room it took in the account while it arrived, still held: its request takes it
        // over, or it is given back once the message is handled.
        std::size_t held = 0;
    };

    // What it holds it holds in `account`, which gives all of it back when the handle closes.
    MessageIntake(ClientBudget& budget, ClientBudget::Account& account);

    void feed(const std::uint8_t* data, std::size_t size);
    // The next whole message in the order they were sent, or false when more bytes are needed.
    bool next(Message* message);
    // Bytes received of the message begun and not yet whole, kept or let go.
    std::size_t pending() const;
    // The room the message begun holds.
    std::size_t held() const { return held_; }
    // A broken header (see wire::Reader): the stream is bad for good.
    bool bad() const { return reader_.bad(); }

private:
    // With no whole message left: the one begun takes room for what arrived of it, or is let go.
    void holdOrLetGoUnfinished();

    ClientBudget& budget_;
    ClientBudget::Account& account_;
    win32::wire::Reader reader_;
    // Messages of other kinds than requests this long at most are kept with no room to hold: an
    // open with a long name of a device interface fits, with room to spare.
    static constexpr std::size_t kAlwaysKeptBytes = 4096;

    bool keptUnheld_ = false;  // the message begun is kept with no room to hold
    std::size_t held_ = 0;     // the room the message begun holds
    bool lettingGo_ = false;
    win32::wire::Header letGo_{};  // the message let go, while its bytes arrive
    std::size_t letGoLeft_ = 0;    // its bytes still to come
    std::deque<Message> ready_;    // messages let go whose bytes have all arrived
};

}  // namespace hv::wdfhost
