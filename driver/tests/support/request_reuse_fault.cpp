#include "request_reuse_fault.h"

#include "next_symbol.h"

#include <wdf/wdf.h>

#include <atomic>

namespace {

std::atomic<int> g_failures{0};
std::atomic<int> g_failed{0};

using ReuseFunction = NTSTATUS (*)(WDFREQUEST, PWDF_REQUEST_REUSE_PARAMS);

ReuseFunction frameworkReuse() {
    static const ReuseFunction function =
        drvtest::nextSymbol<ReuseFunction>("WdfRequestReuse", "request_reuse_fault");
    return function;
}

}  // namespace

namespace drvtest {

void failRequestReuse(int count) {
    g_failures.store(count);
}
int failedRequestReuses() {
    return g_failed.load();
}

}  // namespace drvtest

// Found before the framework library's definition by every caller in this program.
extern "C" NTSTATUS WdfRequestReuse(WDFREQUEST request, PWDF_REQUEST_REUSE_PARAMS reuseParams) {
    int left = g_failures.load();
    while (left > 0) {
        if (g_failures.compare_exchange_weak(left, left - 1)) {
            g_failed.fetch_add(1);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    return frameworkReuse()(request, reuseParams);
}
