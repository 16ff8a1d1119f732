// The report of a failed internal check: a task-modal box with the source file and line, then the
// process ends with exit code 1. It never returns.
#pragma once

namespace HV::GP {

[[noreturn]] void assertionFailed(const char* file, int line, const char* text);

}  // namespace HV::GP
