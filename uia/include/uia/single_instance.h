// One running instance per key: the first instance owns a message-only "key window" named by the
// key; a later start finds it, forwards its first argument (an existing file) to it with
// WM_COPYDATA, activates the first instance's main window and ends its own start-up.
#pragma once

#include <win32/windows.h>

namespace HV::UIA {

// Tag of the forwarded path in COPYDATASTRUCT::dwData.
constexpr ULONG_PTR kForwardedPathTag = 10003;

// True when this process goes on as the application (also whenever finding or creating the key
// window fails); false when another instance runs and this start should end. With
// runWithoutArgument, a second start without an argument goes on as well.
bool checkSingleInstance(const char16_t* key, bool runWithoutArgument);

// The key window this process owns, or null.
HWND singleInstanceWindow();
// Destroys the key window this process owns (the message loop does this when it ends).
void destroySingleInstanceWindow();

}  // namespace HV::UIA
