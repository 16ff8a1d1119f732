// The X11 display on a private Xvfb: presenting a full 800 x 600 window (XPutImage through a
// shared segment) beside a plain copy of the same bytes, and the time from an X input event to
// the window procedure's WM_* message.
#include <hvtest/xvfb_server.h>
#include <win32/internal/x11_display.h>
#include <win32/windows.h>

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace {

std::atomic<UINT> lastMessage{0};

LRESULT CALLBACK recordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP) lastMessage = msg;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// One Xvfb, one backend and one 800 x 600 window for every benchmark of the run.
struct Display800x600 {
    hv::test::XvfbServer server;
    std::shared_ptr<hv::win32::DisplayBackend> backend;
    HWND hwnd = nullptr;
    ::Display* probe = nullptr;

    Display800x600() {
        if (!server.running()) return;
        backend = hv::win32::x11display::open(server.name());
        if (!backend) return;
        hv::win32::setDisplayBackend(backend);
        WNDCLASSW wc{};
        wc.lpfnWndProc = recordingProc;
        wc.lpszClassName = u"HvDisplayBench";
        RegisterClassW(&wc);
        hwnd = CreateWindowExW(0, wc.lpszClassName, u"Bench", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr,
                               nullptr, nullptr, nullptr);
        HDC dc = GetDC(hwnd);
        RECT all{0, 0, 800, 600};
        HBRUSH brush = CreateSolidBrush(RGB(0x30, 0x60, 0x90));
        FillRect(dc, &all, brush);
        DeleteObject(brush);
        ReleaseDC(hwnd, dc);
        probe = XOpenDisplay(server.name().c_str());
    }
    ~Display800x600() {
        if (probe) XCloseDisplay(probe);
        if (hwnd) DestroyWindow(hwnd);
        hv::win32::setDisplayBackend(nullptr);
    }
    bool ready() const { return hwnd && probe; }
};

Display800x600& display() {
    static Display800x600 d;
    return d;
}

void BM_PresentWindow800x600(benchmark::State& state) {
    auto& d = display();
    if (!d.ready()) return state.SkipWithError("no Xvfb");
    for (auto _ : state) d.backend->windowChanged(d.hwnd);  // ends with the server having read the pixels
    state.SetBytesProcessed(state.iterations() * 800 * 600 * 4);
}
BENCHMARK(BM_PresentWindow800x600)->Unit(benchmark::kMicrosecond);

void BM_Reference_Memcpy800x600(benchmark::State& state) {
    std::vector<std::uint32_t> from(800 * 600, 0xFF306090), to(800 * 600);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 800 * 600 * 4);
}
BENCHMARK(BM_Reference_Memcpy800x600)->Unit(benchmark::kMicrosecond);

// A button event sent to our X window until the window procedure has its WM_LBUTTON* message.
void BM_InputEventToDispatch(benchmark::State& state) {
    auto& d = display();
    if (!d.ready()) return state.SkipWithError("no Xvfb");
    const Window target = hv::win32::x11display::windowOf(*d.backend, d.hwnd);
    bool down = true;
    for (auto _ : state) {
        XEvent event{};
        event.xbutton.type = down ? ButtonPress : ButtonRelease;
        event.xbutton.window = target;
        event.xbutton.x = 10;
        event.xbutton.y = 10;
        event.xbutton.button = Button1;
        XSendEvent(d.probe, target, False, NoEventMask, &event);
        XFlush(d.probe);
        const UINT expected = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        MSG msg;
        while (lastMessage != expected) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        }
        down = !down;
    }
}
BENCHMARK(BM_InputEventToDispatch)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
