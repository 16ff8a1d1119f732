// Holds the driver inside a request that references a user event, for tests of what runs beside
// it meanwhile (the clean-up of its handle). The test program puts its own
// ObReferenceObjectByHandle in front of the kernel's (symbol interposition); unarmed, it passes
// every call through.
#pragma once

#include <chrono>
#include <cstdint>

namespace drvtest {

// The next reference of the event `handle` (as the process passes it) is taken, then its thread
// waits until releaseEventReference.
void holdEventReference(std::uint64_t handle);
// Whether a held reference waits now, within `timeout`.
bool waitForHeldEventReference(std::chrono::milliseconds timeout);
// Lets the held reference (and any later one) go on.
void releaseEventReference();

}  // namespace drvtest
