// The protocol between a process (this stand-in's device I/O) and the driver host, over one Unix
// stream socket per open handle. Every message is a 16-byte header and a body, little-endian:
//
//   header   u32 length (whole message)  u16 type  u16 zero  u64 id
//
// process -> host
//   Open     id 0     u32 version, u32 flags (bit 0: 32-bit process), u32 process id,
//                     u32 name units, the name beyond the interface path (UTF-16)
//   Ioctl    id req   u32 code, u32 input length, u32 output length, u32 thread id, input bytes
//   Cancel   id req   (no body)
//   Close    id 0     (no body)
//   Answer   id quest u32 status, u32 zero, u64 offset, u64 block size; on success one descriptor
//                     (SCM_RIGHTS): the eventfd of an event, or the memfd of a memory block
// host -> process
//   Opened   id 0     u32 status
//   Complete id req   u32 status, u32 zero, u64 information, u32 data length, u32 zero, data
//   Question id quest u32 kind (1 event handle, 2 memory range), u32 zero, u64 handle or address,
//                     u64 length
//   Cleaned  id 0     (no body) the driver's cleanup of the handle has run (after a Close)
//   Closed   id 0     (no body) the file object is closed; the connection ends
//   Ended    id 0     u32 status: the host ends the connection and says why (kStatusNoRoom: it has
//                     no room for it); in place of Opened, or on an open handle. A connection the
//                     host ends without it went with its device, or the host had no way to say.
//
// Both sides check every field of what they receive; a message that breaks the rules ends the
// connection (the host then treats the process as gone).
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace hv::win32::wire {

constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderSize = 16;
// The longest input or output buffer of one request. The host copies a request's input and holds
// its system buffer while the driver runs it, so this bounds what one request can make it hold; it
// is well above what any request of the Velmo's driver needs (a 64 KiB control transfer and its
// header). A longer buffer is refused before it is sent, with ERROR_NO_SYSTEM_RESOURCES, as the I/O
// manager refuses a system buffer it cannot allocate.
constexpr std::uint32_t kMaxBufferLength = 1u << 20;
constexpr std::uint32_t kMaxMessageLength = kMaxBufferLength + 64;
constexpr std::uint32_t kMaxNameUnits = 32767;
// The status of the host's refusals for want of room (a request, an open, a connection it ends):
// STATUS_DEVICE_BUSY, which Windows turns into ERROR_BUSY. A driver's own want of resources is
// STATUS_INSUFFICIENT_RESOURCES (ERROR_NO_SYSTEM_RESOURCES), which a retry does not mend.
constexpr std::uint32_t kStatusNoRoom = 0x80000011;

enum Type : std::uint16_t {
    kOpen = 1,
    kIoctl = 2,
    kCancel = 3,
    kClose = 4,
    kAnswer = 5,
    kOpened = 101,
    kComplete = 102,
    kQuestion = 103,
    kClosed = 104,
    kCleaned = 105,
    kEnded = 106,
};

enum QuestionKind : std::uint32_t { kEventHandle = 1, kMemoryRange = 2 };

constexpr std::uint32_t kOpenFlag32Bit = 1;

struct Header {
    std::uint32_t length = 0;
    std::uint16_t type = 0;
    std::uint16_t zero = 0;
    std::uint64_t id = 0;
};

inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline std::uint32_t get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
inline std::uint64_t get64(const std::uint8_t* p) {
    return std::uint64_t(get32(p)) | std::uint64_t(get32(p + 4)) << 32;
}

// Starts a message; finish() writes the length once the body is appended.
inline std::vector<std::uint8_t> begin(Type type, std::uint64_t id, std::size_t reserve = 0) {
    std::vector<std::uint8_t> out;
    out.reserve(kHeaderSize + reserve);
    put32(out, 0);
    out.push_back(static_cast<std::uint8_t>(type));
    out.push_back(static_cast<std::uint8_t>(type >> 8));
    out.push_back(0);
    out.push_back(0);
    put64(out, id);
    return out;
}
inline void finish(std::vector<std::uint8_t>& message) {
    auto length = static_cast<std::uint32_t>(message.size());
    for (int i = 0; i < 4; ++i) message[i] = static_cast<std::uint8_t>(length >> (8 * i));
}

// One sendmsg of bytes on the socket, with a descriptor beside them when passFd is one. Answers
// what sendmsg answers.
inline ssize_t sendWithDescriptor(int socket, const std::uint8_t* data, std::size_t size, int passFd,
                                  int flags) {
    iovec io{const_cast<std::uint8_t*>(data), size};
    msghdr header{};
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    if (passFd >= 0) {
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&header);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &passFd, sizeof(int));
    }
    return ::sendmsg(socket, &header, flags);
}

// The fixed parts of the bodies the host reads, decoded; see the table at the top.
struct OpenBody {
    static constexpr std::size_t kSize = 16;  // the name follows
    std::uint32_t version;
    std::uint32_t flags;
    std::uint32_t processId;
    std::uint32_t nameUnits;
};
inline OpenBody readOpen(const std::uint8_t* p) {
    return {get32(p), get32(p + 4), get32(p + 8), get32(p + 12)};
}

struct IoctlBody {
    static constexpr std::size_t kSize = 16;  // the input bytes follow
    std::uint32_t code;
    std::uint32_t inputLength;
    std::uint32_t outputLength;
    std::uint32_t threadId;
};
inline IoctlBody readIoctl(const std::uint8_t* p) {
    return {get32(p), get32(p + 4), get32(p + 8), get32(p + 12)};
}

struct AnswerBody {
    static constexpr std::size_t kSize = 24;
    std::uint32_t status;  // a zero word follows
    std::uint64_t offset;
    std::uint64_t blockSize;
};
inline AnswerBody readAnswer(const std::uint8_t* p) {
    return {get32(p), get64(p + 8), get64(p + 16)};
}

inline Header readHeader(const std::uint8_t* p) {
    Header h;
    h.length = get32(p);
    h.type = static_cast<std::uint16_t>(p[4] | p[5] << 8);
    h.zero = static_cast<std::uint16_t>(p[6] | p[7] << 8);
    h.id = get64(p + 8);
    return h;
}

// Splits a byte stream into messages. Feed what was received; take complete messages; a broken
// header (a length below the header or above the limit) makes the stream bad for good.
class Reader {
public:
    void feed(const std::uint8_t* data, std::size_t size) {
        buffer_.insert(buffer_.end(), data, data + size);
    }
    bool bad() const { return bad_; }
    bool empty() const { return start_ == buffer_.size(); }
    // The next complete message (header and body), or false when more bytes are needed.
    bool next(Header* header, std::vector<std::uint8_t>* body) {
        if (bad_ || buffer_.size() - start_ < kHeaderSize) return false;
        Header h = readHeader(buffer_.data() + start_);
        if (h.length < kHeaderSize || h.length > kMaxMessageLength || h.zero != 0) {
            bad_ = true;
            return false;
        }
        if (buffer_.size() - start_ < h.length) return false;
        *header = h;
        body->assign(buffer_.begin() + static_cast<std::ptrdiff_t>(start_ + kHeaderSize),
                     buffer_.begin() + static_cast<std::ptrdiff_t>(start_ + h.length));
        start_ += h.length;
        if (start_ == buffer_.size()) {
            // An idle stream keeps no room a long message once needed.
            buffer_.clear();
            if (buffer_.capacity() > kKeptCapacity) buffer_.shrink_to_fit();
            start_ = 0;
        } else if (start_ > (1u << 20)) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
            start_ = 0;
        }
        return true;
    }
    // Bytes received that start a message not yet complete.
    std::size_t pending() const { return buffer_.size() - start_; }
    // The header of the message begun and not yet whole, once that much of it is here.
    bool unfinishedHeader(Header* header) const {
        if (bad_ || pending() < kHeaderSize) return false;
        *header = readHeader(buffer_.data() + start_);
        return true;
    }
    // Lets go of the bytes of the message begun (with no whole message left, all there is).
    void dropUnfinished() {
        std::vector<std::uint8_t>().swap(buffer_);
        start_ = 0;
    }

private:
    static constexpr std::size_t kKeptCapacity = 4096;
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;
    bool bad_ = false;
};

// What an entry file of a published interface holds: the interface path and the class GUID text,
// one per line (UTF-8), beside the socket of the same name.
constexpr const char* kEntrySuffix = ".iface";
constexpr const char* kSocketSuffix = ".sock";

}  // namespace hv::win32::wire
