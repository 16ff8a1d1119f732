// The driver's request dispatch under fuzzing: one in-process driver host on the virtual clock with
// a simulated Korvane Velmo, kept across inputs, and a decoder that turns an input into a sequence
// of requests from a 64-bit and a 32-bit caller. Between inputs the handles are closed and the
// device's settings put back, so each input starts from the same state; a device that left (a
// firmware-update detach) is plugged again.
//
// An input is a list of operations, each a 6-byte head and the bytes it takes:
//   selector  below 0xE0: a code of the protocol's rule table (selector modulo its size);
//             0xE0-0xEF: a client action (kAction* below); 0xF0-0xFF: any code, from 4 more bytes
//   flags     bit 0: sent by the 32-bit caller
//   input length, output length  (16 bits each, modulo kMaxLength)
//   then `input length` record bytes (zeros where the input ends early)
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace drvfuzz {

constexpr std::size_t kMaxLength = 2048;
constexpr std::uint8_t kFirstAction = 0xE0;
constexpr std::uint8_t kFirstRawCode = 0xF0;

// Client actions (selector - kFirstAction). The record bytes and lengths of the head feed them.
enum Action : std::uint8_t {
    kActionRegister = 0,     // register the caller's own two events
    kActionRegisterHandles,  // register two handle values taken from the record
    kActionAllocateRing,     // a ring of the current shape, or of `input length` bytes when not 0
    kActionMapRing,          // map the ring: its size, or `output length` bytes when not 0
    kActionMapAddress,       // map a size and an address taken from the record
    kActionUnmap,
    kActionUnregister,
    kActionTakeNotification,
    kActionReopen,     // close the caller's handle and open it again
    kActionStepClock,  // let `output length` x 100 us of device time pass
    kActionWriteRing,  // the record's bytes into the ring at offset `output length`
    kActionCount
};

// One operation, for building inputs (seeds, tests).
struct Operation {
    std::uint8_t selector = 0;
    bool from32Bit = false;
    std::uint16_t outputLength = 0;
    std::vector<std::uint8_t> record = {};
    std::uint32_t rawCode = 0;  // with selector >= kFirstRawCode
};
std::vector<std::uint8_t> encode(const std::vector<Operation>& operations);
// The selector of a code of the rule table.
std::uint8_t selectorOf(std::uint32_t code);

class RequestFuzzHost {
public:
    RequestFuzzHost();
    ~RequestFuzzHost();
    RequestFuzzHost(const RequestFuzzHost&) = delete;
    RequestFuzzHost& operator=(const RequestFuzzHost&) = delete;

    // Starts the host and plugs the device; false with the reason.
    bool start(std::string* error);
    // Runs one input and puts the state back. Empty when all went well, else what broke (a
    // request that came back pending-forever is caught by the caller's time limit).
    std::string run(const std::uint8_t* data, std::size_t size);

    std::uint64_t requestsSent() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace drvfuzz
