// The control panel's shell started in the test process on the null display, as the program
// starts it: a module of its own (whose application records each exit), a machine root, a
// command line, and web pages and documents only recorded.
#pragma once

#include "control_panel_app.h"
#include "control_panel_app_module.h"
#include "control_panel_window.h"
#include "xml_platform.h"

#include "uia_test_support.h"

#include <gp/init.h>
#include <gp/registry_key.h>
#include <gwd/init.h>
#include <uia/events.h>
#include <uia/single_instance.h>
#include <uia/startup.h>

#include <win32/internal/command_line.h>
#include <win32/internal/null_display.h>
#include <win32/internal/null_display_tray.h>
#include <win32/internal/tray_icons.h>
#include <win32/windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace cpltest {

// What the libraries and the device object looked like when the application's exit had run.
struct ExitRecord {
    bool started = false;
    bool deviceBefore = false;
    bool deviceAfter = false;
    bool librariesUp = false;
};

class RecordingApp : public ControlPanelApp {
public:
    explicit RecordingApp(std::vector<ExitRecord>& exits) : exits_(exits) {}
    void exitInstance(bool started) override {
        ExitRecord record;
        record.started = started;
        record.deviceBefore = applicationDevice != nullptr;
        ControlPanelApp::exitInstance(started);
        record.deviceAfter = applicationDevice != nullptr;
        record.librariesUp = HV::GP::isInitialized() && HV::GWD::isInitialized() && HV::XML::isStarted();
        exits_.push_back(record);
    }

private:
    std::vector<ExitRecord>& exits_;
};

class RecordingModule : public ControlPanelAppModule {
public:
    std::vector<ExitRecord> exits;

protected:
    ControlPanelApp* makeApplication() override { return new RecordingApp(exits); }
};

class RunningPanel : public ::testing::Test {
protected:
    void SetUp() override {
        hv::win32::nulldisplay::resetForTests();
        hv::win32::nulldisplay::resetTrayForTests();
        ::setenv("HV_SHELL_EXECUTE_LOG", shellLog.c_str(), 1);
    }
    void TearDown() override {
        stop();
        ::unsetenv("HV_SHELL_EXECUTE_LOG");
    }

    // The program's start with this command line; its verdict.
    bool start(const std::u16string& commandLine = u"hvvelmocpl") {
        hv::win32::setCommandLine(commandLine);
        HV::UIA::setStartupInfo(GetModuleHandleW(nullptr), nullptr, commandLine.c_str(), SW_SHOWNORMAL);
        running = true;
        return HV::UIA::initModule();
    }
    // Quits as "Exit" does, then the program's end.
    void stop() {
        if (!running) return;
        running = false;
        if (window()) command(HV::UIA::Command::kQuit);
        HV::UIA::test::pumpMessages();
        HV::UIA::destroySingleInstanceWindow();
        HV::UIA::exitModule();
    }

    ControlPanelApp* app() const { return static_cast<ControlPanelApp*>(module.getApplication()); }
    ControlPanelWindow* window() const { return app() ? app()->window() : nullptr; }
    HWND hwnd() const { return window() ? window()->getWindowHandle() : nullptr; }

    // Writes the program's settings as a previous run would have left them.
    static void storeSettings(std::initializer_list<std::pair<const char*, bool>> values) {
        HV::UIA::test::Foundation foundation;
        HV::GP::RegistryKey key;
        ASSERT_TRUE(key.openPath(
            u"Software\\Halverd\\Korvane Velmo Control Panel",
            HV::GP::RegistryKey::kWrite | HV::GP::RegistryKey::kCreate | HV::GP::RegistryKey::kCurrentUser));
        for (const auto& [name, on] : values) key.writeBool(name, on);
    }

    bool command(int id) {
        HV::UIA::CommandEventData data{id};
        return app()->processEvent(HV::UIA::Event::kCommand, &data, 0);
    }
    std::string shellRecord() const {
        std::ifstream in(shellLog);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    HV::UIA::test::TempRoot root;
    std::string shellLog = root.path() + "/shell.log";
    RecordingModule module;
    bool running = false;
};

}  // namespace cpltest
