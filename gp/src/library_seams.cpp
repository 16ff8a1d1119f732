// Stand-ins for the file-type registry and the volume list: see library_seams.h.
#include "library_seams.h"

namespace HV::GP::DETAIL {

bool startFileTypes() {
    return true;
}

void stopFileTypes() {}

bool startVolumeList() {
    return true;
}

void stopVolumeList() {}

void volumeArrived(const std::u16string&) {}

void volumeRemoved(const std::u16string&) {}

}  // namespace HV::GP::DETAIL
