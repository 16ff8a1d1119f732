// The kernel's state as tests of the host see it.
#include <wdfhost/host.h>

#include <wdf/internal/fx_io.h>
#include <wdf/kernel.h>

#include <mutex>

namespace hv::wdfhost {

namespace {

// Holds the single debug-output sink, which forward reads under the lock from whichever thread
// prints.
struct Capture {
    std::mutex lock;
    std::function<void(const std::string&)> sink;
};

Capture& capture() {
    // Allocated once and never freed, so static destruction never destroys it.
    static Capture* c = new Capture;
    return *c;
}

void forward(const char* line, void*) {
    // The sink is copied under the lock and called outside it, so a sink can call
    // captureDebugOutput without deadlock.
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard guard(capture().lock);
        sink = capture().sink;
    }
    if (sink) sink(line);
}

}  // namespace

PoolUsage poolUsageOfTag(const char (&tag)[5]) {
    auto usage = wdf::poolUsage(makePoolTag(tag));
    return PoolUsage{usage.liveBlocks, usage.liveBytes};
}

std::size_t liveFrameworkObjects() {
    return wdf::liveObjectCount();
}

void captureDebugOutput(std::function<void(const std::string& text)> sink) {
    // Read before the move empties sink.
    bool on = static_cast<bool>(sink);
    {
        std::lock_guard guard(capture().lock);
        capture().sink = std::move(sink);
    }
    // An empty sink detaches forward from the kernel altogether.
    wdf::setDebugPrintSink(on ? forward : nullptr, nullptr);
}

void setRequestMadeHook(std::function<void()> hook) {
    wdf::setRequestMadeHook(std::move(hook));
}

}  // namespace hv::wdfhost
