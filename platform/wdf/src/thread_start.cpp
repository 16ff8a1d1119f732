/*
 * Starts threads through a starter that can be replaced. setThreadStarter installs one under
 * starterLock, and startThread copies it out under that lock and then calls it, or uses a plain
 * std::thread when none is installed.
 */
#include <wdf/internal/thread_start.h>

#include <mutex>

namespace hv::wdf {

namespace {
std::mutex starterLock;
ThreadStarter& starter() {
    static auto* installed = new ThreadStarter;  // threads may still start while the process ends
    return *installed;
}
}  // namespace

std::thread startThread(std::function<void()> body) {
    ThreadStarter installed;
    {
        std::lock_guard guard(starterLock);
        installed = starter();
    }
    if (installed) return installed(std::move(body));
    return std::thread(std::move(body));
}

void setThreadStarter(ThreadStarter replacement) {
    std::lock_guard guard(starterLock);
    starter() = std::move(replacement);
}

}  // namespace hv::wdf
