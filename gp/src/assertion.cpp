#include <gp/assertion.h>

#include <gp/init.h>

#include <win32/crt.h>
#include <win32/windows.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>

namespace HV::GP {

namespace {

// Reports that may still show a box: two may run at once (a second thread, or a message handled
// while the first box runs its modal loop). It never goes below -1, so no count can wrap.
std::atomic<int> gReportsLeft{1};

bool admitReport() {
    int left = gReportsLeft.load();
    while (left >= 0 && !gReportsLeft.compare_exchange_weak(left, left - 1)) {
    }
    return left >= 0;
}

}  // namespace

void assertionFailed(const char* file, int line, const char* text) {
    if (admitReport()) {
        char message[1024];
        if (text != nullptr)
            std::snprintf(message, sizeof message, "Error %s:%d\n\n%s", file ? file : "", line, text);
        else
            std::snprintf(message, sizeof message, "Error %s:%d", file ? file : "", line);
        WCHAR wide[1024];
        std::size_t i = 0;
        for (; message[i] != '\0'; ++i) wide[i] = static_cast<unsigned char>(message[i]);
        wide[i] = 0;
        MessageBoxW(nullptr, wide, libraryCaption(), MB_OK | MB_TASKMODAL | MB_SETFOREGROUND);
    }
    // Close the run-time's files so that what they buffered reaches the disk.
    _fcloseall();
    std::fflush(nullptr);
    ExitProcess(1);
}

}  // namespace HV::GP
