// The Channel Setup tab: the input settings of the four input pairs, on one of two pages: the
// device's current configuration, which changes at once, or its startup configuration, which is
// locked until the user opens the lock in the info bar and is stored with SAVE. Every setting is
// a USB vendor request that waits on the device, so the periodic refresh backs off while the
// device does not answer.
#pragma once

#include "channel_setup_panel.h"
#include "refresh_back_off.h"
#include "tab_host.h"

#include <gwd/bar.h>

#include <boost/shared_ptr.hpp>

#include <array>
#include <cstdint>

namespace HV::GWD {
class Button;
}

class ChannelSetupTab : public HV::GWD::Bar {
public:
    // Also the settings set of the vendor requests.
    enum ePage : int { kCurrentPage = 0, kStartupPage = 1 };
    static constexpr int kChannelPanels = 4;

    ChannelSetupTab();
    ~ChannelSetupTab() override;

    const char16_t* getClass() const override { return u"ChannelSetupTab"; }

    void setHost(TabHost* host) { host_ = host; }

    void showPage(int page);
    void onShow();
    void setConnected(bool connected);
    // The panel's periodic refresh: skipped while backing off from a device that does not answer.
    void refresh();
    void setLocked(bool locked);
    void cancelStartup();
    void confirmStartup();
    ChannelValues readChannel(int set, int index);

    void onDirectThruChanged(int index, bool on);
    void onMulticoreCableChanged(int index, bool on);
    void onInputSensitivityChanged(int index, bool line);

    int page() const { return page_; }
    bool isLocked() const { return locked_; }
    const RefreshBackOff& backOff() const { return backOff_; }

    boost::shared_ptr<HV::GWD::Bar> barButtons, barChannels;
    boost::shared_ptr<HV::GWD::Button> btnCurrent, btnStartup;
    std::array<boost::shared_ptr<ChannelSetupPanel>, kChannelPanels> panels;

private:
    bool connected() const;
    // Reads every panel's channel from the shown page's set (the user's showing or the timer's).
    void readDevice();
    // To page 0 with its buttons; editable when a device is there.
    void switchToCurrentPage();
    // An unlocked startup edit begins: the device's startup set is read afresh, shown, and kept,
    // so that an edit that ends without SAVE can put it back. The device stores only on SAVE,
    // but it keeps the edited set until it restarts; without the putting back, a later SAVE
    // would store what the user cancelled.
    void beginStartupEdit();
    void restoreStartupSet();
    // Writes one channel's values into a settings set, as the user's switches do.
    void writeChannel(int set, int index, const ChannelValues& values);
    void sendDirectThru(int set, int index, bool on);
    void sendMulticoreCable(int set, int index, bool on);
    void sendInputSensitivity(int set, int index, bool line);
    AudioInterfaceDevice& device() const;
    // A write the user asked for: always sent, and timed like any request.
    template <class Request>
    void send(Request&& request);

    TabHost* host_ = nullptr;
    int page_ = kStartupPage;  // so that the first showing switches to the current page
    bool locked_ = false;
    bool multicoreShown_ = false;
    // The startup set as the unlocked edit began; only while an edit is open and was read whole.
    std::array<ChannelValues, kChannelPanels> startupBeforeEdit_{};
    bool startupEditOpen_ = false;
    RefreshBackOff backOff_;
};
