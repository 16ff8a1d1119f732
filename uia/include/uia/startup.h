// Process start-up and shutdown of a UI-layer program. WinMain calls setStartupInfo with its four
// arguments, then runApplication; the ASIO driver calls setStartupInfo, initModule and exitModule
// itself and never runs the message loop.
#pragma once

#include <gp/path.h>

#include <win32/windows.h>

namespace HV::UIA {

// Stores the module instance in the global module, selects its string tables, registers the
// built-in file types and keeps the module file's path. A null instance clears instance and path.
void setStartupInfo(HINSTANCE instance, HINSTANCE previousInstance, const char16_t* commandLine,
                    int showCommand);
// Links the global module into its list, readies the foundation library's thread slot and runs
// createApplication; its answer is stored and returned. False without a global module.
bool initModule();
// The module's shutdown with the stored start result, then the module leaves its list.
void exitModule();
// initModule; the message loop when that succeeded and an application is registered; exitModule.
void runApplication();

// Opens a file with its associated program, or the shell's "open with" box when none is known.
bool shellOpenFile(const HV::GP::Path& path);

}  // namespace HV::UIA
