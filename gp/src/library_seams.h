// The components that the library start runs but that live with the file and volume code: the
// file-type registry and the volume list. The start and the device notifications call them
// through these functions, so init.cpp needs neither component's header.
#pragma once

#include <string>

namespace HV::GP::DETAIL {

// Initialises the file-type registry once; true when it runs.
bool startFileTypes();
// Removes the types registered by the library start and marks the registry not initialised.
void stopFileTypes();

// Creates the volume-list lock and scans the volumes; true when the list runs.
bool startVolumeList();
// Frees the volume list and its lock.
void stopVolumeList();
// Under the volume-list lock: a volume arrived (rescan) or the drive "X:" went (drop its entry).
void volumeArrived(const std::u16string& driveName);
void volumeRemoved(const std::u16string& driveName);

}  // namespace HV::GP::DETAIL
