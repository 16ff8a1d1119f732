// Message queue costs: posting and taking a message on one thread, and a SendMessageW round trip
// to a window of another thread, each beside the bare mechanism it is built on (a mutex-guarded
// deque; an eventfd ping-pong between two threads).
#include <win32/windows.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include <sys/eventfd.h>
#include <unistd.h>

namespace {

void BM_PostAndPeek(benchmark::State& state) {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    DWORD self = GetCurrentThreadId();
    for (auto _ : state) {
        PostThreadMessageW(self, WM_USER, 1, 2);
        PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
        benchmark::DoNotOptimize(msg.wParam);
    }
}
BENCHMARK(BM_PostAndPeek);

void BM_Reference_DequeUnderMutex(benchmark::State& state) {
    std::mutex lock;
    std::deque<MSG> queue;
    for (auto _ : state) {
        MSG msg{};
        msg.message = WM_USER;
        {
            std::lock_guard guard(lock);
            queue.push_back(msg);
        }
        std::lock_guard guard(lock);
        msg = queue.front();
        queue.pop_front();
        benchmark::DoNotOptimize(msg.wParam);
    }
}
BENCHMARK(BM_Reference_DequeUnderMutex);

LRESULT CALLBACK echoProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER) return static_cast<LRESULT>(wParam) + 1;
    if (msg == WM_USER + 1) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void BM_SendToAnotherThread(benchmark::State& state) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = echoProc;
    wc.lpszClassName = u"HvBenchEcho";
    RegisterClassW(&wc);
    std::atomic<HWND> target{nullptr};
    std::thread worker([&] {
        HWND hwnd =
            CreateWindowExW(0, u"HvBenchEcho", u"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
        target = hwnd;
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        DestroyWindow(hwnd);
    });
    while (!target.load()) std::this_thread::yield();
    WPARAM n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(n = SendMessageW(target, WM_USER, n, 0));
    PostMessageW(target, WM_USER + 1, 0, 0);
    worker.join();
    UnregisterClassW(u"HvBenchEcho", nullptr);
}
BENCHMARK(BM_SendToAnotherThread);

void BM_Reference_EventFdPingPong(benchmark::State& state) {
    int ping = eventfd(0, 0);
    int pong = eventfd(0, 0);
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        std::uint64_t v;
        while (read(ping, &v, sizeof v) == sizeof v && !stop.load()) {
            v = 1;
            (void)!write(pong, &v, sizeof v);
        }
    });
    std::uint64_t v = 1;
    for (auto _ : state) {
        (void)!write(ping, &v, sizeof v);
        (void)!read(pong, &v, sizeof v);
    }
    stop = true;
    v = 1;
    (void)!write(ping, &v, sizeof v);
    worker.join();
    close(ping);
    close(pong);
}
BENCHMARK(BM_Reference_EventFdPingPong);

}  // namespace

BENCHMARK_MAIN();
