#include "channel_setup_tab.h"

#include "info_messages.h"

#include <hwa/audio_interface_device.h>

ChannelSetupTab::~ChannelSetupTab() = default;

void ChannelSetupTab::setConnected(bool on) {
    if (on && host_->currentTab() == TabHost::kChannelSetupTab) onShow();
}

void ChannelSetupTab::onShow() {
    if (!connected()) return;
    if (page_ != kCurrentPage) switchToCurrentPage();
    refresh();
    host_->showInfo(kLevelHint, kInfoChannelSetupCurrent, false);
}

void ChannelSetupTab::showPage(int page) {
    if (page != page_) {
        page_ = page;
        if (connected()) setLocked(page_ == kStartupPage);
    }
    refresh();
    if (page_ == kCurrentPage) host_->showInfo(kLevelHint, kInfoChannelSetupCurrent, false);
}

void ChannelSetupTab::setLocked(bool locked) {
    if (locked)
        host_->showInfo(kLevelLocked, kInfoStartupLocked, false);
    else
        host_->showInfo(kLevelUnlocked, kInfoStartupUnlocked, false);
    locked_ = locked;
    host_->setTabButtonsEnabled(locked_ || page_ == kCurrentPage);
}

void ChannelSetupTab::cancelStartup() {
    setLocked(!locked_);
    if (!locked_) return;
    if (page_ != kCurrentPage) {
        page_ = kCurrentPage;
        if (!connected()) return;
        setLocked(false);
    }
    refresh();
    host_->showInfo(kLevelHint, kInfoChannelSetupCurrent, false);
}

void ChannelSetupTab::confirmStartup() {
    if (!connected()) return;
    host_->device()->storeStartupConfig();
    if (!locked_) cancelStartup();
}

void ChannelSetupTab::switchToCurrentPage() {
    page_ = kCurrentPage;
    setLocked(false);
}
