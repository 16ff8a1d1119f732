// The folder that holds everything the simulated machine keeps: registry hives, drive C:,
// and run/ with the device-interface sockets, the notification broker and the window index.
#pragma once

#include <string>

namespace hv::win32 {

// $HV_ROOT, else ${XDG_STATE_HOME:-$HOME/.local/state}/hvvelmo; created on first use.
const std::string& hvRoot();

// A subfolder of the root (created on first use), e.g. hvSubdir("run").
std::string hvSubdir(const std::string& name);

// Tests point the process at a fresh root; only valid before anything has used the old one.
void resetHvRootForTests();

}  // namespace hv::win32
