// Shared pieces of the UI layer's tests: a machine of their own (HV_ROOT), a module and an
// application that record what happens to them, a fake clock for the idle timers, and a pump.
#pragma once

#include <uia/app_module.h>
#include <uia/application.h>
#include <uia/init.h>
#include <uia/message_loop.h>

#include <gp/init.h>

#include <hvtest/built_files.h>
#include <hvtest/temp_root.h>

#include <win32/internal/message_clock.h>
#include <win32/windows.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace HV::UIA::test {

class TempRoot : public hv::test::TempRoot {
public:
    TempRoot() : hv::test::TempRoot("hvuia-test") {}

    // Writes a file under the root and answers its Windows form (Z: is the Linux root).
    std::u16string makeFile(const std::string& name) const {
        const std::string linuxPath = path() + "/" + name;
        FILE* f = std::fopen(linuxPath.c_str(), "w");
        if (f) {
            std::fputs("x", f);
            std::fclose(f);
        }
        return windowsFormOf(linuxPath);
    }

    static std::u16string windowsFormOf(const std::string& linuxPath) {
        return hv::test::windowsFormOf(linuxPath);
    }
};

// The foundation library started as a program starts it (paths need its volume list).
class Foundation {
public:
    Foundation() {
        started_ = HV::GP::init(HV::GP::makeApplicationCode('H', 'V', 'U', 'T'), u"UI layer tests",
                                HV::GP::kLibraryVersion, HV::GP::kBuildWord);
    }
    ~Foundation() { HV::GP::shutdown(); }
    Foundation(const Foundation&) = delete;
    Foundation& operator=(const Foundation&) = delete;
    bool started() const { return started_; }

private:
    bool started_ = false;
};

// The foundation library and the UI layer started as a program starts them.
class StartedLayer {
public:
    StartedLayer() {
        started_ = foundation_.started() && HV::UIA::initUIA(HV::UIA::kLibraryVersion, HV::UIA::kBuildWord);
    }
    ~StartedLayer() { HV::UIA::exitUIA(); }
    StartedLayer(const StartedLayer&) = delete;
    StartedLayer& operator=(const StartedLayer&) = delete;
    bool started() const { return started_; }

private:
    Foundation foundation_;
    bool started_ = false;
};

using hv::test::builtFile;

// An application whose start-up, exit and event handling the test decides and watches.
class TestApp : public HV::UIA::Application {
public:
    std::function<bool()> onInit;
    std::function<bool(std::uint32_t, void*, std::uintptr_t)> onEvent;
    std::vector<bool> exits;  // initResult of every exitInstance

    bool initInstance() override {
        const bool base = Application::initInstance();
        return onInit ? onInit() : base;
    }
    void exitInstance(bool initResult) override {
        exits.push_back(initResult);
        Application::exitInstance(initResult);
    }
    bool handleEvent(std::uint32_t code, void* data, std::uintptr_t extra) override {
        if (onEvent && onEvent(code, data, extra)) return true;
        return Application::handleEvent(code, data, extra);
    }
};

// A module whose start and shutdown the test decides; it registers `application` (owned by the
// module once registered) when createApplication runs.
class TestModule : public HV::UIA::AppModule {
public:
    std::function<bool(TestModule&)> onCreate;
    std::vector<bool> shutdowns;

    bool createApplication() override { return onCreate ? onCreate(*this) : false; }
    void shutdown(bool initResult) override {
        shutdowns.push_back(initResult);
        deleteApplication();
    }
};

// Milliseconds of a clock the test moves: the counter behind the message loop's guard (10 MHz
// ticks, as the performance counter) and the message clock behind the thread timers move together.
class FakeClock {
public:
    FakeClock() {
        nowMs() = 1000;
        hv::win32::useManualMessageClock(true);
        previous_ = HV::UIA::DETAIL::setCounterReader([] { return nowMs() * 10000; });
    }
    ~FakeClock() {
        HV::UIA::DETAIL::setCounterReader(previous_);
        hv::win32::useManualMessageClock(false);
    }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    static std::int64_t& nowMs() {
        static std::int64_t ms = 0;
        return ms;
    }
    static void advance(int ms) {
        nowMs() += ms;
        hv::win32::advanceMessageClock(static_cast<DWORD>(ms));
    }

private:
    HV::UIA::DETAIL::CounterReader previous_ = nullptr;
};

// Dispatches what the thread's queue holds now, timers included; answers how many messages ran.
inline int pumpMessages() {
    int count = 0;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        ++count;
    }
    return count;
}

}  // namespace HV::UIA::test
