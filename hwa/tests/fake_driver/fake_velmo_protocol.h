// The test driver of the device access layer: what a test sets up before a device is plugged
// (values under the device's "Device Parameters" key) and the driver's own control codes, by which
// a test changes its answers and reads back what reached it. Plain integer types only, so the
// driver and the tests include it alike.
#pragma once

#include <cstdint>

namespace fakevelmo {

// Values of the device key, read when the device is added.
inline constexpr char16_t kPersonalityValue[] = u"FakePersonality";
inline constexpr char16_t kVendorIdValue[] = u"FakeVendorId";
inline constexpr char16_t kProductIdValue[] = u"FakeProductId";
inline constexpr char16_t kFeatureLevelValue[] = u"FakeFeatureLevel";  // kNoFeatureLevel: the request stalls
// The first FakeBusyCount requests of control code FakeBusyCode are refused with FakeBusyStatus:
// by default as a driver host without room for them refuses them.
inline constexpr char16_t kBusyCodeValue[] = u"FakeBusyCode";
inline constexpr char16_t kBusyCountValue[] = u"FakeBusyCount";
inline constexpr char16_t kBusyStatusValue[] = u"FakeBusyStatus";
// FakeBusyCode of a handle's create, refused as the open of a handle.
inline constexpr std::uint32_t kCreateRequest = 0xFFFFFFFF;
inline constexpr std::uint32_t kRefusedForRoom = 0x80000011;  // STATUS_DEVICE_BUSY, the host's
inline constexpr std::uint32_t kRefusedForResources =
    0xC000009A;  // STATUS_INSUFFICIENT_RESOURCES, the driver's

enum Personality : std::uint32_t {
    kAudioInterface = 0,     // this system's interface with its driver
    kFirmwareUpdate = 1,     // the same interface class, the device in firmware-update mode
    kOtherClass = 2,         // a device of another interface class (kOtherInterfaceGuid)
    kForeignDriver = 3,      // the audio interface class, served by a driver that answers nothing
    kHidCollection = 4,      // a HID collection (the HID interface class and its requests)
    kSharedClass = 5,        // the class several products share (kSharedInterfaceGuid), answering
    kSharedClassSilent = 6,  // the same class, answering nothing
};

// {1E30189F-9887-4E71-9AEA-9532654E0387}, the class of the device-class table's reference row.
inline constexpr char16_t kSharedInterfaceGuidText[] = u"{1E30189F-9887-4E71-9AEA-9532654E0387}";

inline constexpr std::uint32_t kNoFeatureLevel = 0xFFFF;

// {5E1F7A22-93B4-4C0D-8E6F-2A1B3C4D5E6F}
inline constexpr std::uint32_t kOtherInterfaceGuidData1 = 0x5E1F7A22;
inline constexpr char16_t kOtherInterfaceGuidText[] = u"{5E1F7A22-93B4-4C0D-8E6F-2A1B3C4D5E6F}";

constexpr std::uint32_t code(std::uint32_t function) {
    return 0x80FEu << 16 | function << 2;
}

// Input: Quirk. How the driver answers one control code from now on (a status of 0 and reply
// length kNormalReply with mode kAnswer restore the normal answer).
inline constexpr std::uint32_t kSetQuirk = code(0x800);
// Output: Log.
inline constexpr std::uint32_t kReadLog = code(0x801);
// Completes every held request with success and its full reply (filled with 0xEE).
inline constexpr std::uint32_t kReleaseHeld = code(0x802);
// Input: the four error counters of GET_STATUS (four 32-bit words).
inline constexpr std::uint32_t kSetCounters = code(0x803);
// Input: the processing state GET_STATUS reports from now on (32-bit word); kStateFromClients
// returns to the state the registered clients give.
inline constexpr std::uint32_t kSetProcessingState = code(0x804);
inline constexpr std::uint32_t kStateFromClients = 0xFFFFFFFF;
// Input: frames added to both latencies of GET_LATENCY_INFO (32-bit word), leaving the rate and
// the buffer as they are.
inline constexpr std::uint32_t kSetExtraLatency = code(0x805);

enum QuirkMode : std::uint32_t {
    kAnswer = 0,            // answer at once
    kHold = 1,              // hold the request (cancelable) until cancelled or released
    kHoldUncancelable = 2,  // hold it, ignore cancellation, complete it after holdMs with its full reply
};

inline constexpr std::uint32_t kNormalReply = 0xFFFFFFFF;

struct Quirk {
    std::uint32_t code;
    std::uint32_t mode;
    std::int32_t status;        // a failure status to complete with; 0 for the normal answer
    std::uint32_t replyLength;  // kNormalReply, or the number of bytes to reply
    std::uint32_t holdMs;       // kHoldUncancelable
};
static_assert(sizeof(Quirk) == 20);

struct VendorRequest {
    std::uint8_t directionIn;
    std::uint8_t bRequest;
    std::uint16_t wValue;
    std::uint16_t wIndex;
    std::uint16_t wLength;
};
static_assert(sizeof(VendorRequest) == 8);

inline constexpr std::uint32_t kMaxLoggedVendorRequests = 64;

struct Log {
    std::uint32_t vendorRequestCount;  // all of them, also past the logged ones
    std::uint32_t cancelledCount;      // held requests whose cancellation reached the driver
    std::uint32_t heldCount;           // requests being held now
    std::uint32_t resetInputLength;    // of the last RESET_ERROR_COUNTERS
    std::uint32_t resetMask;
    std::uint32_t registeredClients;  // REGISTER_CLIENT that referenced both events
    std::uint32_t mappedSize;         // of the last MAP_CLIENT_BUFFER that succeeded
    std::uint32_t dpcRunning;
    std::uint32_t startupStored;   // STORE (request 16) count
    std::uint32_t statusRequests;  // GET_STATUS count
    VendorRequest vendorRequests[kMaxLoggedVendorRequests];
};
static_assert(sizeof(Log) == 40 + 8 * kMaxLoggedVendorRequests);

}  // namespace fakevelmo
