// The library start's calls into the file-type registry and the volume list: see library_seams.h.
#include "library_seams.h"

#include <gp/file_types.h>
#include <gp/volume_list.h>

namespace HV::GP::DETAIL {

bool startFileTypes() {
    return FileTypes::init();
}

void stopFileTypes() {
    FileTypes::shutdown();
}

bool startVolumeList() {
    return VolumeList::DETAIL::start();
}

void stopVolumeList() {
    VolumeList::DETAIL::stop();
}

void volumeArrived(const std::u16string&) {
    VolumeList::DETAIL::arrived();
}

void volumeRemoved(const std::u16string& driveName) {
    VolumeList::DETAIL::removed(driveName);
}

}  // namespace HV::GP::DETAIL
