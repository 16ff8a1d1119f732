// Knobs of the index that lets other processes find and reach this process's windows.
#pragma once

#include <win32/wintypes.h>

#include <string>

namespace hv::win32 {

// How long SendMessageW waits for a window of another process before it gives up with
// ERROR_TIMEOUT (5000 ms unless changed), so a hung receiver cannot hang the sender.
void setCrossProcessSendTimeout(DWORD milliseconds);
DWORD crossProcessSendTimeout();

// The folder of the index under HV_ROOT: one socket per process that has windows to show.
std::string windowIndexFolder();

}  // namespace hv::win32
