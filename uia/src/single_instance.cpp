// Single instance: the key window of the first instance, the forwarding of a later start's file
// argument, and the activation of the first instance's main window.
#include <uia/single_instance.h>

#include <uia/app_module.h>
#include <uia/application.h>
#include <uia/events.h>

#include <gp/path.h>

#include <win32/shellapi.h>

#include <cstring>
#include <string>
#include <string_view>

namespace HV::UIA {
namespace {

constexpr int kTitleUnits = 512;

HWND gKeyWindow = nullptr;

// The forwarded text lies within the cbData bytes the receiver was given, whatever they claim:
// it must end with its zero inside them. Anything else is refused.
bool readForwardedText(const COPYDATASTRUCT& data, std::u16string& text) {
    if (!data.lpData) return false;
    const std::size_t units = data.cbData / sizeof(char16_t);
    std::u16string copy(units, u'\0');
    if (units != 0) std::memcpy(copy.data(), data.lpData, units * sizeof(char16_t));
    const std::size_t end = copy.find(u'\0');
    if (end == std::u16string::npos || end == 0) return false;
    copy.resize(end);
    text = std::move(copy);
    return true;
}

LRESULT receiveForwardedPath(HWND hwnd, LPARAM lParam) {
    Application* application = Application::instance();
    // The key window may outlive the application it was made for (a start that failed later).
    const auto stored = reinterpret_cast<Application*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!application || stored != application) return 0;
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (!data) return 0;
    std::u16string text;
    if (!readForwardedText(*data, text)) return 0;
    HV::GP::Path path(text);
    path.updateFileType();
    if (!path.exists()) return 0;
    return application->processEvent(Event::kInstanceForward, &path, 0) ? 1 : 0;
}

LRESULT CALLBACK instanceWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) return receiveForwardedPath(hwnd, lParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND createKeyWindow(const char16_t* key, Application* application) {
    AppModule* module = AppModule::instance();
    HWND hwnd = CreateWindowExW(0, u"STATIC", key, 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr,
                                module ? module->getInstance() : nullptr, nullptr);
    if (!hwnd) return nullptr;
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(instanceWindowProc));
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(application));
    return hwnd;
}

// Sends the first argument, when it names an existing file, to the other instance. False when
// there is no argument (true when the split failed: activation follows either way).
bool forwardArgument(HWND other) {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments) return true;
    const bool hasArgument = count >= 2;
    if (hasArgument) {
        HV::GP::Path path{std::u16string_view(arguments[1])};
        path.updateFileType();
        if (path.exists()) {
            const std::u16string& text = path.full();
            COPYDATASTRUCT data{};
            data.dwData = kForwardedPathTag;
            data.cbData = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
            data.lpData = const_cast<char16_t*>(text.c_str());
            SendMessageW(other, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
        }
    }
    LocalFree(arguments);
    return hasArgument;
}

struct MainWindowSearch {
    std::u16string_view title;
    HWND found = nullptr;
};

BOOL CALLBACK matchTitle(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<MainWindowSearch*>(param);
    WCHAR title[kTitleUnits] = {};
    const int length = GetWindowTextW(hwnd, title, kTitleUnits);
    if (length <= 0) return TRUE;
    if (!std::u16string_view(title, static_cast<std::size_t>(length)).starts_with(search->title)) return TRUE;
    search->found = hwnd;
    return FALSE;
}

void activateOtherInstance(const std::u16string& title) {
    MainWindowSearch search{title};
    EnumWindows(matchTitle, reinterpret_cast<LPARAM>(&search));
    if (!search.found) return;
    if (IsIconic(search.found) || !IsWindowVisible(search.found)) ShowWindow(search.found, SW_RESTORE);
    SetForegroundWindow(search.found);
}

}  // namespace

bool checkSingleInstance(const char16_t* key, bool runWithoutArgument) {
    AppModule* module = AppModule::instance();
    Application* application = module ? module->getApplication() : nullptr;
    if (!application || !key) return true;
    if (gKeyWindow && IsWindow(gKeyWindow)) return true;

    HWND other = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, key);
    if (!other) {
        // The first instance, or a key window that could not be made: go on either way.
        gKeyWindow = createKeyWindow(key, application);
        return true;
    }
    if (!forwardArgument(other) && runWithoutArgument) return true;
    activateOtherInstance(application->getTitle());
    return false;
}

HWND singleInstanceWindow() {
    return gKeyWindow;
}

void destroySingleInstanceWindow() {
    HWND hwnd = gKeyWindow;
    gKeyWindow = nullptr;
    if (hwnd) DestroyWindow(hwnd);
}

}  // namespace HV::UIA
