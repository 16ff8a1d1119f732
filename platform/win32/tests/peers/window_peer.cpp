// A second process for the cross-process window tests. It makes a message-only window named by
// its argument (class "HvPeerKey") and a hidden top-level window titled "<name> Main", prints
// "ready <key> <main>" (handles in hex), reports what its main window hears on stdout and pumps
// messages until its main window is closed.
//
// WM_COPYDATA to the key window, by dwData: 1 answers the sum of the bytes plus 1000 per byte;
// 2 never answers (a hung receiver); 3 sends the data back to the sender's window (wParam) with
// dwData 4 and answers that answer plus one. WM_USER + 1 answers wParam + lParam.
#include <win32/windows.h>

#include <hvtest/help_option.h>

#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

LRESULT CALLBACK keyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER + 1) return static_cast<LRESULT>(wParam) + lParam;
    if (msg != WM_COPYDATA) return DefWindowProcW(hwnd, msg, wParam, lParam);
    auto* cds = reinterpret_cast<COPYDATASTRUCT*>(lParam);
    auto* bytes = static_cast<const unsigned char*>(cds->lpData);
    switch (cds->dwData) {
        case 1: {
            LRESULT sum = 1000 * static_cast<LRESULT>(cds->cbData);
            for (DWORD i = 0; i < cds->cbData; ++i) sum += bytes[i];
            return sum;
        }
        case 2:
            std::printf("hanging\n");
            std::fflush(stdout);
            for (;;) ::pause();
        case 3: {
            COPYDATASTRUCT back{4, cds->cbData, cds->lpData};
            return SendMessageW(reinterpret_cast<HWND>(wParam), WM_COPYDATA, reinterpret_cast<WPARAM>(hwnd),
                                reinterpret_cast<LPARAM>(&back)) +
                   1;
        }
        default:
            return 0;
    }
}

LRESULT CALLBACK mainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_SHOWWINDOW:
            std::printf("show %d\n", static_cast<int>(wParam));
            break;
        case WM_ACTIVATE:
            std::printf("activate %d\n", static_cast<int>(LOWORD(wParam)));
            break;
        case WM_ACTIVATEAPP:
            std::printf("activateapp %d\n", static_cast<int>(wParam));
            break;
        case WM_DESTROY:
            PostQuitMessage(0);
            break;
        default:
            break;
    }
    std::fflush(stdout);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
    if (hv::test::answeredHelp(
            argc, argv,
            "usage: win32_window_peer <name>\n"
            "A test-only peer of the cross-process window tests: shows windows named <name>\n"
            "and reports what they hear until its main window is closed.\n"))
        return 0;
    if (argc < 2) return 2;
    std::string narrow = argv[1];
    std::u16string name(narrow.begin(), narrow.end());
    std::u16string title = name + u" Main";

    WNDCLASSW wc{};
    wc.lpfnWndProc = keyProc;
    wc.lpszClassName = u"HvPeerKey";
    RegisterClassW(&wc);
    wc.lpfnWndProc = mainProc;
    wc.lpszClassName = u"HvPeerMain";
    RegisterClassW(&wc);
    HWND key = CreateWindowExW(0, u"HvPeerKey", name.c_str(), 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr,
                               nullptr);
    HWND main = CreateWindowExW(0, u"HvPeerMain", title.c_str(), WS_OVERLAPPEDWINDOW, 10, 10, 300, 200,
                                nullptr, nullptr, nullptr, nullptr);
    if (!key || !main) return 3;
    std::printf("ready %llx %llx\n", static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(key)),
                static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(main)));
    std::fflush(stdout);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
