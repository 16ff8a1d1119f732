// Page 2 of the control panel: the input settings of the four input pairs, on the current
// configuration (page 0) or on the startup configuration (page 1), which is locked until the
// user opens the lock in the info bar. For now a placeholder page with the page and lock logic
// the root panel relies on, and no channel panels.
#pragma once

#include "tab_host.h"

#include <gwd/bar.h>

class ChannelSetupTab : public HV::GWD::Bar {
public:
    enum ePage : int { kCurrentPage = 0, kStartupPage = 1 };

    ~ChannelSetupTab() override;
    const char16_t* getClass() const override { return u"ChannelSetupTab"; }

    void setHost(TabHost* host) { host_ = host; }
    void showPage(int page);
    void onShow();
    void setConnected(bool connected);
    void refresh() {}
    void setLocked(bool locked);
    // The lock button: toggles the lock; locking returns to the current page.
    void cancelStartup();
    // SAVE: stores the startup configuration, then locks.
    void confirmStartup();

    int page() const { return page_; }
    bool isLocked() const { return locked_; }

private:
    bool connected() const { return host_ && host_->isDeviceConnected(); }
    void switchToCurrentPage();

    TabHost* host_ = nullptr;
    int page_ = kStartupPage;  // so that the first showing switches to the current page
    bool locked_ = false;
};
