// The X11 display: windows of this process become X windows on an X server, their client-area
// framebuffers are put on the screen, and the server's pointer and keys come in as input.
#pragma once

#include <win32/internal/display_backend.h>

#include <memory>
#include <string>

union _XEvent;  // Xlib's XEvent

namespace hv::win32::x11display {

// Connects to the named display (":3"); null when the server cannot be reached.
std::shared_ptr<DisplayBackend> open(const std::string& displayName);

// The backend a process uses by its environment: X11 when DISPLAY is set and HV_DISPLAY is not
// "null" and the server answers, else null (the null backend).
std::shared_ptr<DisplayBackend> fromEnvironment();

// The X window that shows a window of this process (0 for none); for tests and tools.
unsigned long windowOf(const DisplayBackend& backend, HWND hwnd);

// How often the event thread has woken from its wait for the server; for tests.
unsigned long eventThreadWakes(const DisplayBackend& backend);

// Puts the event in the connection's queue without the socket showing it, as a call of another
// thread that read it past a reply does; for tests.
void queueUnseen(DisplayBackend& backend, const _XEvent& event);

}  // namespace hv::win32::x11display
