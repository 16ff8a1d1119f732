// The process's binding to the multimedia class scheduler ("Avrt.dll", loaded at run time so the
// driver also runs where the library or one of its calls is missing). Loaded by the DLL's library
// start-up and freed at its shutdown; either every entry point is bound or none.
#pragma once

#include <win32/wintypes.h>

class Mmcss {
public:
    // Loads the library and binds its three calls; without all three nothing stays loaded.
    // `library` is "Avrt.dll" except in tests.
    static bool load(const char16_t* library = u"Avrt.dll");
    static void unload();
    static bool isLoaded();

    // Joins the calling thread to the "Pro Audio" task at critical priority: the task handle, or
    // null when the binding is missing or the scheduler refused.
    static HANDLE joinProAudio();
    // Ends the membership of a handle joinProAudio gave (nothing for null).
    static void revert(HANDLE task);
};
