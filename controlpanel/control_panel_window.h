// The control panel's one top-level window: a fixed-size window around the root panel whose close
// box only hides it, and the tray icon through which it is shown again or the program ends.
#pragma once

#include "ui/control_panel.h"

#include <gwd/window.h>
#include <uia/window.h>

#include <boost/shared_ptr.hpp>

#include <string>

namespace HV::UIA {
class SysTray;
}

class ControlPanelWindow : public HV::GWD::Window<HV::UIA::StandaloneWindow> {
public:
    ControlPanelWindow();
    ~ControlPanelWindow() override;

    bool handleEvent(std::uint32_t code, void* data, std::uintptr_t extra) override;

    // Creates the system window around the root panel and starts the panel on the named tab.
    void setup(const std::u16string& tabName);
    // Shows (and raises) or hides the window, remembering which.
    void setVisible(bool show);
    // Shown, minimised included; also when another start of the program brought the window back.
    bool isShown();
    void enableTrayIcon(bool on);
    // Rebuilds the tray menu for the window's state.
    void updateTrayMenu();
    void showAbout();
    void pollDevice();

    const boost::shared_ptr<ControlPanel>& panel() const { return rootPanel; }
    bool hasTrayIcon() const { return trayIcon != nullptr; }

private:
    boost::shared_ptr<ControlPanel> rootPanel;
    HV::UIA::SysTray* trayIcon = nullptr;
    bool shown = false;
};
