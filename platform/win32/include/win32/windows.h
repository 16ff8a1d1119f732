// The Win32 stand-in: everything the system's user-mode code calls, one header per API family.
#pragma once

#include <win32/dbt.h>
#include <win32/fileapi.h>
#include <win32/ioapiset.h>
#include <win32/libloaderapi.h>
#include <win32/mmsystem.h>
#include <win32/processenv.h>
#include <win32/winbase.h>
#include <win32/winerror.h>
#include <win32/wingdi.h>
#include <win32/winreg.h>
#include <win32/wintypes.h>
#include <win32/winuser.h>
#include <win32/winuser_dialog.h>
#include <win32/winver.h>
