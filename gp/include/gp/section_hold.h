// A scoped hold of a plain Win32 critical section: entered when made, left when it goes, also when
// an exception leaves the scope. For the few locks that are Win32 critical sections by design (the
// block pools', the registry lock and the widget library's name registries); other code takes a
// std::mutex, or an HV::GP::CriticalSection where it must be re-entrant.
#pragma once

#include <win32/windows.h>

namespace HV::GP {

class SectionHold {
public:
    explicit SectionHold(CRITICAL_SECTION& section) : section_(section) { EnterCriticalSection(&section_); }
    ~SectionHold() { LeaveCriticalSection(&section_); }
    SectionHold(const SectionHold&) = delete;
    SectionHold& operator=(const SectionHold&) = delete;

private:
    CRITICAL_SECTION& section_;
};

}  // namespace HV::GP
