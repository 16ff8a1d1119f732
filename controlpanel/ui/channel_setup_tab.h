// Page 2 of the control panel: the input settings of the four input pairs, on the current
// configuration (page 0) or on the startup configuration (page 1), which is locked until the
// user opens the lock in the info bar. For now a placeholder page with the page and lock logic
// the root panel relies on, and no channel panels.
#pragma once

#include <gwd/bar.h>

class ControlPanel;

class ChannelSetupTab : public HV::GWD::Bar {
public:
    enum ePage : int { kCurrentPage = 0, kStartupPage = 1 };

    ~ChannelSetupTab() override;
    const char16_t* getClass() const override { return u"ChannelSetupTab"; }

    void setControlPanel(ControlPanel* panel) { controlPanel = panel; }
    void setConnected(bool on);
    void refresh();
    void onShow();
    void showPage(int newPage);
    void setLocked(bool lock);
    // The lock button: toggles the lock; locking returns to the current page.
    void cancelStartup();
    // SAVE: stores the startup configuration, then locks.
    void confirmStartup();

    bool isLocked() const { return locked; }
    int getPage() const { return page; }

    ControlPanel* controlPanel = nullptr;
    int refreshes = 0;
    int stores = 0;

private:
    void switchToCurrentPage();

    int page = kStartupPage;
    bool locked = false;
};
