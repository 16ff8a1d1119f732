// Start and stop of the UI abstraction layer itself. The foundation library must be started
// first; a program passes the version and build word it was built against.
#pragma once

#include <cstdint>

namespace HV::UIA {

constexpr std::uint32_t kLibraryVersion = 0x04010000;
constexpr std::uint32_t kBuildWord = 0x000F0002;

// Version mismatches are failed assertions (the process ends). Any other failing step undoes what
// was done and answers false.
bool initUIA(std::uint32_t version, std::uint32_t buildWord);
// Undoes whatever init set up; harmless after a partial or failed init, and when repeated.
void exitUIA();

}  // namespace HV::UIA
