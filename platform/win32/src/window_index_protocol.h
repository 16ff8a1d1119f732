// The records a process's window server and its clients exchange over the server's Unix socket:
// one request, one reply, per connection. Both ends run on the same machine and byte order; the
// server treats every request as untrusted and checks every length.
#pragma once

#include <win32/wintypes.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hv::win32::user::wire {

constexpr std::uint32_t kMagic = 0x58575648;  // "HVWX"
constexpr std::uint32_t kVersion = 1;
constexpr std::uint32_t kMaxPayload = 16u << 20;  // WM_COPYDATA data and window lists
constexpr std::uint32_t kMaxTextUnits = 0xFFFF;

enum class Kind : std::uint32_t {
    List = 1,   // flags bit 0: message-only windows instead of top-level ones
    Query = 2,  // one window
    Send = 3,   // SendMessage; WM_COPYDATA carries its data as the payload
    Post = 4,
    Notify = 5,          // SendNotifyMessage
    Show = 6,            // ShowWindow; the command in `message`
    Foreground = 7,      // SetForegroundWindow
    ForegroundLost = 8,  // the window's process lost the foreground to the sender
};

enum class Status : std::uint32_t { Ok = 0, NoWindow = 1, Refused = 2, Failed = 3 };

struct Request {
    std::uint32_t magic;
    std::uint32_t version;
    Kind kind;
    std::uint32_t message;
    std::uint64_t hwnd;
    std::uint64_t wParam;
    std::int64_t lParam;
    std::uint64_t dataTag;  // COPYDATASTRUCT::dwData
    std::uint32_t payloadSize;
    std::uint32_t flags;
};
static_assert(sizeof(Request) == 56);

// A request of the current version with no payload.
inline Request makeRequest(Kind kind, HWND hwnd, UINT message = 0, WPARAM wParam = 0, LPARAM lParam = 0) {
    Request request{};
    request.magic = kMagic;
    request.version = kVersion;
    request.kind = kind;
    request.message = message;
    request.hwnd = reinterpret_cast<std::uint64_t>(hwnd);
    request.wParam = wParam;
    request.lParam = lParam;
    return request;
}

struct Reply {
    std::uint32_t magic;
    Status status;
    std::int64_t result;
    std::uint32_t payloadSize;
    std::uint32_t reserved;
};
static_assert(sizeof(Reply) == 24);

// A window in a List or Query reply, followed by its class name and text in UTF-16.
struct WindowRecord {
    std::uint64_t hwnd;
    std::uint64_t owner;
    std::uint32_t threadId;
    std::uint32_t style;
    std::uint32_t exStyle;
    std::uint32_t flags;  // bit 0: message-only
    std::int32_t rect[4];
    std::int64_t zStamp;
    std::uint16_t classLength;
    std::uint16_t textLength;
    std::uint32_t reserved;
};
static_assert(sizeof(WindowRecord) == 64);

}  // namespace hv::win32::user::wire
