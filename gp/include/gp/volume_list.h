// The process-wide list of present volumes, in the order the system lists its drives. Existence
// tests of drive-letter paths consult it, so a path on a drive that is not listed does not exist.
// The library start fills it, volume arrival rescans it and volume removal drops the entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace HV::GP {

class CriticalSection;

struct VolumeInfo {
    std::u16string name;  // "X:"
    std::uint32_t kind = 0;
    char16_t letter = 0;  // upper case

    friend bool operator==(const VolumeInfo&, const VolumeInfo&) = default;
};

namespace VolumeList {

// Kind flags.
enum Kind : std::uint32_t {
    kUnrecognised = 0,
    kFixed = 1,  // also RAM disks and drives without a root directory
    kCdRom = 2,
    kFloppy = 4,  // removable A: or B:, never probed
    kRemovable = 8,
    kRemote = 16,
};

// Rebuilds the list from the system's drives, keeping those that are ready; true when it holds at
// least one volume. The caller holds lock().
bool rescan();
// Takes the lock; the exact name ("X:") must match.
bool find(std::u16string_view name, VolumeInfo& out);
// Fixed and remote volumes are ready at once; others when the medium answers a verify request
// (a drive that cannot be opened counts as ready).
bool isReady(const VolumeInfo& volume);

// The volume lock; valid while the list runs.
CriticalSection& lock();
bool running();
// A copy of the list, taken under the lock.
std::vector<VolumeInfo> volumes();

namespace DETAIL {

// Creates the lock and scans; false when the lock cannot be made (the critical-section pool is not
// running). Throws what the pool throws.
bool start();
void stop();
// Under the lock: a volume arrived (rescan) or the named one went (its entry is dropped).
void arrived();
void removed(std::u16string_view name);

}  // namespace DETAIL

}  // namespace VolumeList

}  // namespace HV::GP
