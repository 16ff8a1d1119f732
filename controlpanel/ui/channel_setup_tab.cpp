#include "channel_setup_tab.h"

#include "control_panel.h"
#include "info_messages.h"

ChannelSetupTab::~ChannelSetupTab() = default;

void ChannelSetupTab::setConnected(bool on) {
    if (on && controlPanel->currentTab == ControlPanel::kChannelSetup) onShow();
}

void ChannelSetupTab::refresh() {
    ++refreshes;
}

void ChannelSetupTab::onShow() {
    if (!controlPanel->isDeviceConnected()) return;
    if (page != kCurrentPage) switchToCurrentPage();
    refresh();
    controlPanel->showInfo(kLevelHint, kInfoChannelSetupCurrent, false);
}

void ChannelSetupTab::showPage(int newPage) {
    if (newPage != page) {
        page = newPage;
        if (controlPanel->isDeviceConnected()) setLocked(page == kStartupPage);
    }
    refresh();
    if (page == kCurrentPage) controlPanel->showInfo(kLevelHint, kInfoChannelSetupCurrent, false);
}

void ChannelSetupTab::setLocked(bool lock) {
    if (lock)
        controlPanel->showInfo(kLevelLocked, kInfoStartupLocked, false);
    else
        controlPanel->showInfo(kLevelUnlocked, kInfoStartupUnlocked, false);
    locked = lock;
    controlPanel->setTabButtonsEnabled(locked || page == kCurrentPage);
}

void ChannelSetupTab::cancelStartup() {
    setLocked(!locked);
    if (!locked) return;
    if (page != kCurrentPage) {
        page = kCurrentPage;
        if (!controlPanel->isDeviceConnected()) return;
        setLocked(false);
    }
    refresh();
    controlPanel->showInfo(kLevelHint, kInfoChannelSetupCurrent, false);
}

void ChannelSetupTab::confirmStartup() {
    if (!controlPanel->isDeviceConnected()) return;
    controlPanel->device->storeStartupConfig();
    ++stores;
    if (!locked) cancelStartup();
}

void ChannelSetupTab::switchToCurrentPage() {
    page = kCurrentPage;
    setLocked(false);
}
