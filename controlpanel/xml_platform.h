// Start and stop of the XML platform (Xerces-C) for the control panel's process. The platform is
// its own module, loaded and started on a thread of its own while the panel starts: nothing uses
// it before the program ends, and its libraries cost the start more than anything else.
#pragma once

#include <cstdint>

namespace HV::XML {

constexpr std::uint32_t kLibraryVersion = 0x02000000;
constexpr std::uint32_t kBuildWord = 0x000F0002;

// A second start or a version or build-word mismatch is a failed assertion. An exception of the
// platform's own start is ignored: the platform then counts as started all the same.
bool init(std::uint32_t version, std::uint32_t buildWord);
// Waits until the start that init began is done; true when the platform runs (false when its
// module could not be loaded).
bool waitForPlatform();
// Waits for the start, then stops the platform. Nothing unless started.
void shutdown();
bool isStarted();

}  // namespace HV::XML
