// The command line of this process, for the stand-in and its tests.
#pragma once

#include <string>
#include <string_view>

namespace hv::win32 {

// One argument as it must stand on a command line for the C run-time (and CommandLineToArgvW) to
// read it back: quoted when it is empty or holds a blank or tab, backslashes doubled before quotes.
std::u16string quoteCommandLineArgument(std::u16string_view argument);

// Replaces what GetCommandLineW returns (pointers returned before stay valid).
void setCommandLine(std::u16string commandLine);

}  // namespace hv::win32
