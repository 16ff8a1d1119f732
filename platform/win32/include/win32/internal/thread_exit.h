// Work that must be done on a thread that is ending before its handle becomes signalled: Windows
// destroys a thread's windows and releases whoever waits on a message sent to it before anyone
// waiting for the thread sees it gone.
#pragma once

namespace hv::win32 {

using ThreadExitHook = void (*)();

// Hooks run in the order added, on the ending thread; add them once, at start-up.
void addThreadExitHook(ThreadExitHook hook);
// Called by the thread machinery as a thread ends (also for threads it did not start).
void runThreadExitHooks();

}  // namespace hv::win32
