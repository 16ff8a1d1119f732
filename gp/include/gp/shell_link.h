// Shell links (.lnk files): where one points.
#pragma once

#include <gp/path.h>

#include <string>

namespace HV::GP {

// Reads the link and asks the shell to resolve it (quietly: without any user interface). On
// success `out` is the target, a directory or a file (parsed strictly), and its linkPath() the
// link file. The calling thread must have COM initialised.
bool resolveShellLink(const std::u16string& linkFile, Path& out, bool quiet);

}  // namespace HV::GP
