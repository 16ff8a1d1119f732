// The application object every program's application class derives from: title, main window,
// menu bar, the quit flag the message loop watches, the message loop itself and the idle timers
// on one 40 ms thread timer. Everything runs on the UI thread.
#pragma once

#include <uia/event_target.h>
#include <uia/menu.h>

#include <win32/windows.h>

#include <cstdint>
#include <string>

namespace HV::UIA {

class AppModule;
class WindowBase;
struct IdleTimerEntry;

class Application : public EventTarget {
public:
    Application();
    // Stops the tick timer and frees the idle-timer entries still listed.
    ~Application() override;

    // Passes (code, data, pointer to the main-window variable) to sendEvent.
    bool processEvent(std::uint32_t code, void* data, std::uintptr_t extra) override;
    // Handles the quit command (event 1200 with command 30002) and nothing else.
    bool handleEvent(std::uint32_t code, void* data, std::uintptr_t extra) override;
    // Start-up of the instance: the base builds the monitor table and answers true.
    virtual bool initInstance();
    // May run twice (once at once after a failed start, again at shutdown), so it must be
    // repeatable: the base stops the tick timer when entries remain and drops the monitor table.
    virtual void exitInstance(bool initResult);
    // Called before a web address is opened; empty here.
    virtual void openURL(const char* url);
    // A second hook, empty here; no class of this system uses it.
    virtual void reservedHook();
    // Forwards to handleEvent.
    virtual bool sendEvent(std::uint32_t code, void* data, std::uintptr_t extra);

    // The global module's application, or null.
    static Application* instance();

    const std::u16string& getTitle() const { return title_; }
    // Null sets an empty title.
    void setTitle(const char16_t* title);
    void quit() { quit_ = true; }
    bool isQuitting() const { return quit_; }
    WindowBase* getMainWindow() const { return mainWindow_; }
    void setMainWindow(WindowBase* window) { mainWindow_ = window; }
    HMenuBar* getMenuBar() { return &menuBar_; }
    void setMenuBar(const HMenuBar& menuBar) { menuBar_ = menuBar; }
    AppModule* getModule() const { return module_; }

    // The message loop: returns when WM_QUIT arrives, then destroys the single-instance key window.
    void run();

    // Idle timers.
    int getTickInterval() const { return tickInterval_; }
    // Inserts an entry with the period as given (no rounding); the first entry starts the tick.
    IdleTimerEntry* addIdleTimer(EventTarget* target, int periodMs, int priority);
    // A busy entry is only marked and unlinked by the run that delivers it; removing the last
    // entry stops the tick.
    void removeIdleTimer(IdleTimerEntry* entry);
    // One tick for every entry, in list order.
    void runIdleTimers();
    void startTickTimer();
    void stopTickTimer();
    UINT_PTR tickTimerId() const { return tickTimer_.id; }
    IdleTimerEntry* firstIdleTimer() const { return idleHead_; }

private:
    friend class AppModule;

    struct TickTimer {
        Application* application;
        UINT_PTR id;  // 0 while stopped
    };

    TickTimer tickTimer_;
    AppModule* module_ = nullptr;
    std::u16string title_;
    const int tickInterval_ = 40;
    WindowBase* mainWindow_ = nullptr;
    bool quit_ = false;
    HMenuBar menuBar_;
    IdleTimerEntry* idleHead_ = nullptr;
    IdleTimerEntry* idleTail_ = nullptr;
};

}  // namespace HV::UIA
