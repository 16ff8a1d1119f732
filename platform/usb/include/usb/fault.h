// Faults the bus can inject into chosen transfers, so error paths of a driver can be tested.
#pragma once

#include <usb/usb.h>

#include <cstdint>
#include <optional>
#include <string>

namespace hv::usb {

enum class FaultKind : std::uint8_t {
    None,
    Stall,         // the endpoint answers STALL (bulk, interrupt, isochronous: halted until reset)
    NoAnswer,      // the transfer never completes (until cancelled, timed out or the device goes)
    ShortReply,    // IN data cut to `length` bytes (isochronous: per packet)
    PacketError,   // an isochronous packet (or a whole other transfer) fails with `status`
    Late,          // completion held back `delayMicroframes` past its time
    OutOfOrder,    // completes right after the next transfer of its endpoint instead of before
    RemoveDevice,  // the device leaves the bus in the middle of the transfer
};

constexpr std::uint32_t kEveryPacket = 0xFFFFFFFF;

struct Fault {
    FaultKind kind = FaultKind::None;
    // Which transfers it hits; an empty field matches anything. Endpoint 0 is the default pipe.
    std::optional<std::uint8_t> address;
    std::optional<std::uint8_t> endpoint;
    std::optional<std::uint8_t> request;  // control transfers: bRequest
    std::uint32_t skip = 0;               // matching transfers let through before the first hit
    std::uint32_t count = 1;              // transfers hit; 0 = every matching one until removed
    // Parameters.
    std::uint32_t length = 0;                     // ShortReply
    std::uint32_t packet = kEveryPacket;          // PacketError: packet index or every packet
    USBD_STATUS status = USBD_STATUS_XACT_ERROR;  // PacketError
    std::uint32_t delayMicroframes = 8;           // Late
};

// "stall", "no-answer", ... as `hvhost ctl` and logs spell them; nullopt for an unknown word.
std::optional<FaultKind> faultKindFromName(const std::string& name);
const char* faultKindName(FaultKind kind);

}  // namespace hv::usb
