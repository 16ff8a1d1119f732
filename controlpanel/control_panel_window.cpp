#include "control_panel_window.h"

#include "control_panel_app.h"
#include "product_texts.h"
#include "troubleshooting_guide.h"

#include <uia/app_module.h>
#include <uia/events.h>
#include <uia/sys_tray.h>
#include <uia/window_descriptor.h>

#include <boost/make_shared.hpp>

namespace {

namespace Command = ControlPanelCommand;

constexpr int kWindowIconId = 1;

}  // namespace

ControlPanelWindow::ControlPanelWindow() {
    rootPanel = boost::make_shared<ControlPanel>(this, applicationDevice);
    rootPanel->troubleshootingGuide = [] { openTroubleshootingGuide(); };
    setRootWidget(rootPanel, u"RootPanel");
}

ControlPanelWindow::~ControlPanelWindow() {
    if (auto* app = dynamic_cast<ControlPanelApp*>(HV::UIA::Application::instance())) app->windowGone(this);
    setRootWidget(nullptr, u"");
    rootPanel.reset();
}

void ControlPanelWindow::setup(const std::u16string& tabName) {
    // The panel is styled and laid out first, so the window is created at its size once: no
    // resize, new back buffer and repaint for each step of the panel's start.
    setStyleSheet("DefaultStyles.txt");
    rootPanel->selectTab(tabName);
    rootPanel->initialize();
    flushDirtyRegion();  // the layout: the pages take their sizes from their rows
    const HV::GWD::WidgetSize size = rootPanel->contentSize();
    HV::UIA::WindowDescriptor descriptor;
    descriptor.setTitle(ControlPanelTexts::kProductTitle);
    descriptor.style = HV::UIA::WindowDescriptor::kFixedFrame;
    descriptor.rect = HV::GP::Rect{0, 0, size.width, size.height};
    descriptor.flags |= HV::UIA::WindowDescriptor::kSizeGiven | HV::UIA::WindowDescriptor::kClientSize;
    create(descriptor);
    if (const HV::UIA::AppModule* module = HV::UIA::AppModule::instance()) {
        setIcon(module->getInstance(), kWindowIconId);
    }
    rootPanel->fitWindowToContent();  // nothing to resize now; the tooltips learn their limits
}

void ControlPanelWindow::setVisible(bool show) {
    shown = show;
    HV::UIA::StandaloneWindow::setVisible(show);
    if (show) bringToTop();
}

bool ControlPanelWindow::isShown() {
    // A second start shows the window from its own process, past setVisible: the window's own
    // state is what the tray menu and its commands follow.
    if (getWindowHandle()) shown = isVisible();
    return shown;
}

bool ControlPanelWindow::handleEvent(std::uint32_t code, void* data, std::uintptr_t extra) {
    if (code == HV::UIA::Event::kCloseQuery) {
        rootPanel->cancelPendingStartupEdit();
        shown = false;
        HV::UIA::StandaloneWindow::setVisible(false);
        if (data) *static_cast<bool*>(data) = false;
        return false;
    }
    if (code == HV::UIA::Event::kWindowDestroyed) {
        if (trayIcon) {
            trayIcon->removeIcon();
            trayIcon = nullptr;
        }
        rootPanel->cancelPendingStartupEdit();
    }
    return Window::handleEvent(code, data, extra);
}

void ControlPanelWindow::enableTrayIcon(bool on) {
    if (!on) {
        if (trayIcon) {
            trayIcon->removeIcon();
            trayIcon = nullptr;
        }
        return;
    }
    if (trayIcon) return;
    HV::UIA::SysTray& tray = HV::UIA::SysTray::instance();
    tray.addIcon(this, u"Velmo", u"Velmo");
    trayIcon = &tray;
    tray.modifyIcon(u"SYSTEMTRAY", ControlPanelTexts::kProductTitle);
    updateTrayMenu();
}

void ControlPanelWindow::updateTrayMenu() {
    if (!trayIcon) return;
    trayIcon->clearMenu();
    if (isShown()) {
        trayIcon->addMenuItem(-1, u"Hide Control Panel", Command::kHideWindow, 0, 0);
    } else {
        trayIcon->addMenuItem(-1, u"Show Control Panel", Command::kShowWindow, 0, 0);
    }
    trayIcon->addSeparator(-1, 0);
    trayIcon->addMenuItem(-1, u"Quit", Command::kQuit, 0, 0);
    trayIcon->setDefaultCommand(Command::kShowWindow);
    trayIcon->setMenuOpenCommand(Command::kTrayMenuOpens);
}

void ControlPanelWindow::showAbout() {
    rootPanel->showAbout();
}

void ControlPanelWindow::pollDevice() {
    rootPanel->pollConfig();
}
