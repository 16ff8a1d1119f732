// A handle's unfinished message counts against its bounds like its requests: without that, a process
// could open many handles and leave the longest message one byte short on each, and the host would
// hold all of them.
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
            decided_ = false;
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
        decided_ = false;
        // The first whole message is the one that held room while it was unfinished.
        message->held = std::exchange(held_, 0);
        return true;
    }
    holdOrLetGoUnfinished();
    return false;
}

void MessageIntake::holdOrLetGoUnfinished() {
    wire::Header header;
    if (decided_ || !reader_.unfinishedHeader(&header) || header.length > wire::kMaxMessageLength) return;
    decided_ = true;
    // The room its request's input will take once whole: the header and the fixed fields beside
    // it are the host's own, so that a handle's requests reach their bound to the byte.
    constexpr std::size_t kFixed = wire::kHeaderSize + wire::IoctlBody::kSize;
    const std::size_t room = header.length > kFixed ? header.length - kFixed : 0;
    if (budget_.take(account_, room)) {
        held_ = room;
        reader_.reserveUnfinished();
        return;
    }
    // Only a request can be refused; the short messages of the protocol's other kinds (an open
    // with its name, an answer, a cancel) are kept whatever the bounds, as a handle cannot work
    // without them.
    if (header.type != wire::kIoctl && header.length <= kAlwaysKeptBytes) return;
    lettingGo_ = true;
    letGo_ = header;
    letGoLeft_ = header.length - reader_.pending();
    reader_.dropUnfinished();
}

std::size_t MessageIntake::pending() const {
    return lettingGo_ ? letGo_.length - letGoLeft_ : reader_.pending();
}

}  // namespace hv::wdfhost
