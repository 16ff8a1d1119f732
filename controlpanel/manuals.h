// The PDF manuals in the "Documentation" folder beside the program: the files of the folder
// itself (no subfolders, no hidden files) whose extension is "pdf", in the order of the walk.
#pragma once

#include <gp/path.h>

#include <vector>

// `programFile` is the program's own path; its folder holds "Documentation".
std::vector<HV::GP::Path> findManuals(const HV::GP::Path& programFile);
