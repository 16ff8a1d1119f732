// The steps of the layer's init and exit that belong to other parts of the layer (fonts, window
// classes, cursors, the asynchronous-event window, the monitor table); each part defines its own.
#pragma once

#include <win32/windows.h>

namespace HV::UIA {

// The instance windows and dialogs are created for: the program module's, else the process's.
HINSTANCE moduleInstance();

// Fonts: init fails when the font part is already started; exit is harmless when it is not.
bool initFonts();
void exitFonts();

// The layer's window classes, kinds 0 to 3 (normal, frameless, child, plug-in child).
constexpr int kWindowClassKinds = 4;
bool registerWindowClass(int kind);
void unregisterWindowClass(int kind);

// The standard arrow cursor, loaded by the first initCursors and kept for the process; null
// before it.
bool initCursors();
void exitCursors();
HCURSOR standardCursor();

// The message-only window that delivers asynchronous events on the UI thread.
bool createAsyncEventWindow();
void destroyAsyncEventWindow();

// The monitor table: built at instance start, released at instance exit.
bool ensureMonitorTable();
void releaseMonitorTable();

}  // namespace HV::UIA
