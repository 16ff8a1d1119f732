// Start and stop of the widget library, after the foundation library and the UI layer.
#pragma once

#include <cstdint>

namespace HV::GWD {

constexpr std::uint32_t kLibraryVersion = 0x00010000;
constexpr std::uint32_t kBuildWord = 0x000F0002;

// A second start or a version or build-word mismatch is a failed assertion.
bool initialize(std::uint32_t version, std::uint32_t build);
// Stopping while widgets or panes still live is a failed assertion: they hold regions of the pool
// that stops here.
void terminate();
bool isInitialized();

void setSkinFolderAllowed(bool allowed);
bool isSkinFolderAllowed();

// Widgets and panes alive in the process, counted for terminate's check.
void countLiveObject(int delta);
int liveObjects();

}  // namespace HV::GWD
