// Setting a user process's event, as the driver does once a period from its timer (KeSetEvent on
// the eventfd the process handed over): on an event the process has taken since, with the
// process's read that takes it again in the loop, and on one that still stands set.
#include <wdf/internal/user_event_mark.h>
#include <wdf/kernel.h>

#include <benchmark/benchmark.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace {

using hv::wdf::UserEventMark;

void BM_SetUserEventAndTakeIt(benchmark::State& state) {
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    UserEventMark* mark = UserEventMark::create();
    KEVENT event{NotificationEvent, 0, 1, fd, mark};
    std::uint64_t taken;
    for (auto _ : state) {
        benchmark::DoNotOptimize(KeSetEvent(&event, IO_NO_INCREMENT, FALSE));
        benchmark::DoNotOptimize(::read(fd, &taken, sizeof taken));
    }
    ::close(fd);
    mark->release();
}
BENCHMARK(BM_SetUserEventAndTakeIt);

void BM_SetUserEventStandingSet(benchmark::State& state) {
    const int fd = ::eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK);
    UserEventMark* mark = UserEventMark::create();
    KEVENT event{NotificationEvent, 0, 1, fd, mark};
    for (auto _ : state) benchmark::DoNotOptimize(KeSetEvent(&event, IO_NO_INCREMENT, FALSE));
    ::close(fd);
    mark->release();
}
BENCHMARK(BM_SetUserEventStandingSet);

}  // namespace

BENCHMARK_MAIN();
