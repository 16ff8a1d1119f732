// The DLL's libraries start lazily, on the host thread that creates the first driver object (or
// registers the server), and stop when their last user goes. Every driver object holds one count
// from its creation to its destruction; registration and unregistration hold one while they run.
#pragma once

#include <win32/wintypes.h>

// DllMain keeps the module instance here (null after the process detach).
void setModuleInstance(HINSTANCE instance);
HINSTANCE moduleInstance();

// Starts the libraries for the first user (false when they did not start), counts later ones.
bool acquireLibraryInit();
// The last user stops them again.
void releaseLibraryInit();

// Users of the started libraries.
int libraryInitCount();
