// The drives of the simulated machine: C: ($HV_ROOT/drive_c, with its standard folders made on
// first use), Z: (the Linux root), and drives that tests add (a CD-ROM without a disc, a floppy).
#pragma once

#include <win32/wintypes.h>

#include <string>
#include <vector>

namespace hv::win32 {

struct DriveInfo {
    char16_t letter = 0;  // upper case
    UINT type = 0;        // DRIVE_FIXED, DRIVE_CDROM, ...
    std::string root;     // Linux folder of the drive's root, without links
    bool hasMedium = true;
};

// All drives, by letter.
std::vector<DriveInfo> currentDrives();
bool findDrive(char16_t letter, DriveInfo* out);

// Test hooks: a drive of the given type over a Linux folder (created when missing).
void addSimulatedDrive(char16_t letter, UINT type, const std::string& root, bool hasMedium);
void removeSimulatedDrive(char16_t letter);

// The user's name as the folders under C:\Users show it.
std::u16string userName();

}  // namespace hv::win32
