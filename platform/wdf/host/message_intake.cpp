// A handle's unfinished message counts against its bounds like its requests: without that, a process
// could open many handles and leave the longest message one byte short on each, and the host would
// hold all of them. It counts what has arrived, not what its header claims: a header alone holds
// nothing, so headers left hanging on many handles take no room from anyone.
#include "message_intake.h"

#include <algorithm>
#include <utility>

namespace hv::wdfhost {

namespace wire = win32::wire;

MessageIntake::MessageIntake(ClientBudget& budget, ClientBudget::Account& account)
    : budget_(budget), account_(account) {}

void MessageIntake::feed(const std::uint8_t* data, std::size_t size) {
    if (lettingGo_) {
        const std::size_t skipped = std::min(size, letGoLeft_);
        data += skipped;
        size -= skipped;
        letGoLeft_ -= skipped;
        if (letGoLeft_ == 0) {
            ready_.push_back({letGo_, {}, true, 0});
            lettingGo_ = false;
        }
    }
    if (size > 0) reader_.feed(data, size);
}

bool MessageIntake::next(Message* message) {
    if (!ready_.empty()) {
        *message = std::move(ready_.front());
        ready_.pop_front();
        return true;
    }
    if (reader_.next(&message->header, &message->body)) {
        message->unheld = false;
        keptUnheld_ = false;
        // The first whole message is the one that held room while it was unfinished.
        message->held = std::exchange(held_, 0);
        return true;
    }
    holdOrLetGoUnfinished();
    return false;
}

void MessageIntake::holdOrLetGoUnfinished() {
    wire::Header header;
    if (keptUnheld_ || !reader_.unfinishedHeader(&header) || header.length > wire::kMaxMessageLength) return;
    // The room its request's input takes once whole, for as much of it as has arrived: the header
    // and the fixed fields beside it are the host's own, so that a handle's requests reach their
    // bound to the byte.
    constexpr std::size_t kFixed = wire::kHeaderSize + wire::IoctlBody::kSize;
    const std::size_t arrived = reader_.pending() > kFixed ? reader_.pending() - kFixed : 0;
    if (arrived <= held_) return;
    if (budget_.take(account_, arrived - held_)) {
        held_ = arrived;
        return;
    }
    // Only a request can be refused; the short messages of the protocol's other kinds (an open
    // with its name, an answer, a cancel) are kept whatever the bounds, as a handle cannot work
    // without them.
    if (header.type != wire::kIoctl && header.length <= kAlwaysKeptBytes) {
        keptUnheld_ = true;
        return;
    }
    budget_.give(account_, std::exchange(held_, 0));
    lettingGo_ = true;
    letGo_ = header;
    letGoLeft_ = header.length - reader_.pending();
    reader_.dropUnfinished();
}

std::size_t MessageIntake::pending() const {
    return lettingGo_ ? letGo_.length - letGoLeft_ : reader_.pending();
}

}  // namespace hv::wdfhost
