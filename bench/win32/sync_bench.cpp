// Costs of the Win32 stand-in's kernel objects: the paths an audio thread takes per buffer.
#include <win32/windows.h>

#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <atomic>
#include <cstdint>
#include <thread>

namespace {

void BM_SetAndWaitAutoResetEvent(benchmark::State& state) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    for (auto _ : state) {
        SetEvent(event);
        benchmark::DoNotOptimize(WaitForSingleObject(event, INFINITE));
    }
    CloseHandle(event);
}
BENCHMARK(BM_SetAndWaitAutoResetEvent);

// One round trip between two threads over two auto-reset events, as a buffer switch and its
// acknowledgement would go.
void BM_EventPingPongBetweenThreads(benchmark::State& state) {
    HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<bool> stop{false};
    struct Context {
        HANDLE ping, pong;
        std::atomic<bool>* stop;
    } context{ping, pong, &stop};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* c = static_cast<Context*>(p);
            while (WaitForSingleObject(c->ping, INFINITE) == WAIT_OBJECT_0 && !c->stop->load())
                SetEvent(c->pong);
            return 0;
        },
        &context, 0, nullptr);
    for (auto _ : state) {
        SetEvent(ping);
        WaitForSingleObject(pong, INFINITE);
    }
    stop = true;
    SetEvent(ping);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(ping);
    CloseHandle(pong);
}
BENCHMARK(BM_EventPingPongBetweenThreads)->UseRealTime();

// The reference for the round trip above: two raw eventfds, each side sleeping in poll and
// consuming with read, without handles or the wait lock.
void BM_RawEventfdPingPongReference(benchmark::State& state) {
    int ping = eventfd(0, EFD_NONBLOCK), pong = eventfd(0, EFD_NONBLOCK);
    auto signal = [](int fd) {
        std::uint64_t one = 1;
        (void)!write(fd, &one, sizeof one);
    };
    auto await = [](int fd) {
        std::uint64_t value;
        pollfd p{fd, POLLIN, 0};
        while (read(fd, &value, sizeof value) != sizeof value) poll(&p, 1, -1);
    };
    std::atomic<bool> stop{false};
    std::thread other([&] {
        for (;;) {
            await(ping);
            if (stop.load()) break;
            signal(pong);
        }
    });
    for (auto _ : state) {
        signal(ping);
        await(pong);
    }
    stop = true;
    signal(ping);
    other.join();
    close(ping);
    close(pong);
}
BENCHMARK(BM_RawEventfdPingPongReference)->UseRealTime();

// Wait-any over a full set with only the last object signalled: the scan of 64 objects.
void BM_WaitAnyOverSixtyFourObjects(benchmark::State& state) {
    HANDLE events[MAXIMUM_WAIT_OBJECTS];
    for (auto& e : events) e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetEvent(events[MAXIMUM_WAIT_OBJECTS - 1]);
    for (auto _ : state)
        benchmark::DoNotOptimize(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, events, FALSE, 0));
    for (auto e : events) CloseHandle(e);
}
BENCHMARK(BM_WaitAnyOverSixtyFourObjects);

void BM_EnterLeaveCriticalSection(benchmark::State& state) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    for (auto _ : state) {
        EnterCriticalSection(&section);
        LeaveCriticalSection(&section);
    }
    DeleteCriticalSection(&section);
}
BENCHMARK(BM_EnterLeaveCriticalSection);

void BM_QueryPerformanceCounter(benchmark::State& state) {
    LARGE_INTEGER now;
    for (auto _ : state) {
        QueryPerformanceCounter(&now);
        benchmark::DoNotOptimize(now.QuadPart);
    }
}
BENCHMARK(BM_QueryPerformanceCounter);

}  // namespace

BENCHMARK_MAIN();
