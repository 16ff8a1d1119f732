// The control protocol of the framework's test driver, shared by the driver and its tests.
// Include it after the platform header of its side (it uses GUID).
#pragma once

#include <cstdint>

namespace hv::wdfhost::test {

// {6f1a2b3c-4d5e-4f60-8a71-92b3c4d5e6f7}
inline constexpr GUID kInterfaceGuid = {
    0x6f1a2b3c, 0x4d5e, 0x4f60, {0x8a, 0x71, 0x92, 0xb3, 0xc4, 0xd5, 0xe6, 0xf7}};
inline constexpr char kInterfaceGuidText[] = "{6f1a2b3c-4d5e-4f60-8a71-92b3c4d5e6f7}";

constexpr std::uint32_t code(std::uint32_t function, std::uint32_t method = 0) {
    return (0x8123u << 16) | (function << 2) | method;
}

// Input bytes come back complemented; the output must hold the input (framework minimums).
constexpr std::uint32_t kEcho = code(0x800);
// Output: Info. With input, whether input and output share one buffer.
constexpr std::uint32_t kInfo = code(0x801);
constexpr std::uint32_t kInfoDirect = code(0x801, 2);  // METHOD_OUT_DIRECT
// Pends until cancelled, completed by kCompletePending, or the handle is cleaned up.
constexpr std::uint32_t kPend = code(0x802);
// Completes the handle's pending requests with success; each gets the count as 4 output bytes.
constexpr std::uint32_t kCompletePending = code(0x803);
// Input: an event handle (8 bytes, or 4 from a 32-bit process); the driver sets the event.
constexpr std::uint32_t kSignalEvent = code(0x804);
// Input: WriteMemory. Output (4 bytes): the first word of the range before it was written.
constexpr std::uint32_t kWriteMemory = code(0x805);
// Input: TimerSignal. The driver holds the event and sets it from its timer.
constexpr std::uint32_t kTimerSignal = code(0x806);
// Input: 4 bytes of milliseconds to sleep.
constexpr std::uint32_t kSleep = code(0x807);
// Input: 4 bytes, the most milliseconds to wait. Holds its thread in the driver, as a transfer to a
// silent device does, until kReleaseHeld or the time passes; reports "holding", then "hold-ended".
constexpr std::uint32_t kHold = code(0x808);
// Ends every hold of the device, and those sent later at once.
constexpr std::uint32_t kReleaseHeld = code(0x809);
// Input: 4 bytes, the most milliseconds to wait. The handle's cleanup holds its thread first, as a
// driver's that waits for its hardware, until kReleaseHeld on any device or the time passes;
// reports "cleanup-holding".
constexpr std::uint32_t kHoldCleanup = code(0x80A);

struct Info {
    std::uint32_t is32Bit;
    std::uint32_t sameBuffer;
    std::uint32_t openFiles;
    std::uint32_t fileNameUnits;
    char16_t fileName[32];
};
static_assert(sizeof(Info) == 80);

struct WriteMemory {
    std::uint64_t address;
    std::uint32_t length;
    std::uint32_t pattern;
};
static_assert(sizeof(WriteMemory) == 16);

struct TimerSignal {
    std::uint64_t event;
    std::uint32_t delayMs;
    std::uint32_t reserved;
};
static_assert(sizeof(TimerSignal) == 16);

// Pool tag of every allocation of the test driver.
inline constexpr char kPoolTag[] = "TDrv";

}  // namespace hv::wdfhost::test
