// The hive files under $HV_ROOT/registry, shared by every process of the machine.
//
// A hive is one text file (see registry_hive.h), replaced as a whole on every change: the new text
// goes to a temporary file that is synced and renamed over the old one, so readers (which take no
// lock) always see a complete hive. Writers hold an OFD lock on the hive's lock file and re-read
// the hive under it before they change it, so writers in several processes lose nothing.
// A hive that cannot be read back intact is reported on stderr, moved aside, and the call that met
// it fails with ERROR_REGISTRY_CORRUPT; the machine then goes on with a fresh hive.
#pragma once

#include "registry_hive.h"

#include <functional>
#include <memory>

namespace hv::win32 {

enum class RegistryHive { LocalMachine, CurrentUser };

// What a change function returns when it found nothing to change (no file is written).
constexpr LONG kRegistryUnchanged = -1;

// The current state of a hive; never null on success.
LONG registrySnapshot(RegistryHive hive, std::shared_ptr<const RegistryKeyNode>* out);

// Runs change on a private copy of the current hive under the hive's lock and, when it returns
// ERROR_SUCCESS, writes the copy back. Returns change's error, or a file error.
LONG registryModify(RegistryHive hive, const std::function<LONG(RegistryKeyNode& root)>& change);

}  // namespace hv::win32
