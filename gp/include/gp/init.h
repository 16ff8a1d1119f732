// Start and stop of the foundation library: its process-wide state (the critical-section pool,
// the file types, the volume list, the device-notification window, the registry lock, OLE and
// COM on the starting thread) comes up in one call and goes down in another. Every other library
// checks at its own start that it was built against this version.
#pragma once

#include <cstdint>

namespace HV::GP {

constexpr std::uint32_t kLibraryVersion = 0x02030000;
constexpr std::uint32_t kBuildWord = 0x000F0002;

// Four 8-bit characters, the first in the most significant byte ('HVCP').
constexpr std::uint32_t makeApplicationCode(char a, char b, char c, char d) {
    return (std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16) |
           (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d));
}

// Starts the library; a version or build-word mismatch or a second start is a failed assertion.
// False when a component could not start; everything started is then stopped again.
bool init(std::uint32_t applicationCode, const char16_t* productName, std::uint32_t version,
          std::uint32_t buildWord);

// Stops whatever runs; harmless without a start or after a failed one.
void shutdown();

// Returns only when the version and both halves of the build word match this library's.
void checkVersion(std::uint32_t version, std::uint32_t buildWord);

// Allocates the library's thread-local-storage slot once per process (index 0 when that fails).
void initThreadLocalStorage();

bool isInitialized();

// Set by init and kept after shutdown; a later init overwrites them.
std::uint32_t applicationCode();
// The title of every message box of the library (at most 255 units).
const char16_t* libraryCaption();

}  // namespace HV::GP
