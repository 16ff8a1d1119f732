/*
 * Drives the four channel panels from the device. readDevice reads every input pair from the
 * settings set of the shown page and pushes it into the panels, and the panels' callbacks turn
 * user changes into writes to that same set. Every device request goes through backOff_, which
 * times it; when the device stays silent during a refresh, reading stops early and the panels keep
 * what they show. The startup page is editable only when unlocked: beginStartupEdit keeps a copy
 * of the device's startup set, cancelStartup writes that copy back when locking without SAVE, and
 * confirmStartup stores the set and then locks.
 */
#include "channel_setup_tab.h"

#include "info_messages.h"

#include <gwd/button.h>
#include <gwd/widget_flags.h>
#include <hwa/audio_interface_device.h>
#include <hwa/usb_device.h>

#include <boost/make_shared.hpp>

using HV::GWD::Bar;
using HV::GWD::Button;

namespace {

std::uint8_t selectorOf(int index) {
    return AudioInterfaceDevice::inputPairSelector(index);
}

boost::shared_ptr<Button> pageButton(const std::u16string& text, std::int32_t helpId) {
    auto button = boost::make_shared<Button>();
    button->init(text, "btnChannelSetup");
    button->helpId = helpId;
    return button;
}

}  // namespace

// The back-off is given the USB layer's default request timeout in milliseconds.
ChannelSetupTab::ChannelSetupTab()
    : backOff_(std::chrono::milliseconds(HV::HWA2::USBDevice::kDefaultTimeoutMs)) {
    init(kTopToBottom, nullptr).fitSizeToChildren();

    barButtons = boost::make_shared<Bar>();
    barButtons->init(kLeftToRight, nullptr).fitSizeToChildren();
    addChild(barButtons, u"barButtons");
    btnCurrent = pageButton(u"Current", 10);
    btnCurrent->connectClicked([this](const Button::tSignalData*) { showPage(kCurrentPage); });
    barButtons->addChild(btnCurrent, u"btnCurrent");
    btnStartup = pageButton(u"Startup", 11);
    btnStartup->connectClicked([this](const Button::tSignalData*) { showPage(kStartupPage); });
    barButtons->addChild(btnStartup, u"btnStartup");

    barChannels = boost::make_shared<Bar>();
    barChannels->init(kLeftToRight, nullptr).fitSizeToChildren();
    addChild(barChannels, u"barChannels");
    // Each panel's callbacks capture its index, so a change on the third panel reaches the tab as
    // index 2. Its name is built from 'A' + index, which gives barChannelSettingsC for that panel.
    for (int index = 0; index < kChannelPanels; ++index) {
        auto panel = boost::make_shared<ChannelSetupPanel>();
        panel->directThruChanged = [this, index](bool on) { onDirectThruChanged(index, on); };
        panel->multicoreChanged = [this, index](bool on) { onMulticoreCableChanged(index, on); };
        panel->sensitivityChanged = [this, index](bool line) { onInputSensitivityChanged(index, line); };
        barChannels->addChild(panel,
                              u"barChannelSettings" + std::u16string(1, static_cast<char16_t>(u'A' + index)));
        panels[index] = panel;
    }
}

ChannelSetupTab::~ChannelSetupTab() = default;

// False while no host is set, so every device request is skipped before setHost.
bool ChannelSetupTab::connected() const {
    return host_ && host_->isDeviceConnected();
}

// Precondition: connected() is true. Every caller checks it first.
AudioInterfaceDevice& ChannelSetupTab::device() const {
    return *host_->device();
}

// Starts a new refresh in the back-off before the request, as readDevice and beginStartupEdit do
// before their reads.
template <class Request>
void ChannelSetupTab::send(Request&& request) {
    backOff_.beginRefresh();
    backOff_.ask(std::forward<Request>(request));
}

// Without a device the defaults come back: Phono, Direct Thru off and multicore -1, so a panel
// shown with them hides its connection row.
ChannelValues ChannelSetupTab::readChannel(int set, int index) {
    ChannelValues values;
    if (!connected()) return values;
    AudioInterfaceDevice& dev = device();
    const auto setByte = static_cast<std::uint8_t>(set);
    const std::uint8_t selector = selectorOf(index);
    bool directThru = false;
    backOff_.ask([&] { return dev.getDirectThru(setByte, selector, directThru); });
    values.directThru = directThru ? 1 : 0;
    std::uint32_t sensitivity = 0;
    backOff_.ask([&] { return dev.getInputSensitivity(setByte, selector, sensitivity); });
    // Bit 0 clear means Line. Example: 0 gives lineSelected 1, and 1 gives 0. sendInputSensitivity
    // writes the same mapping back.
    values.lineSelected = (sensitivity & 1) == 0 ? 1 : 0;
    // A level that cannot be read counts as 1, the same as a quick answer of 1.
    std::uint8_t level = 1;
    backOff_.ask([&] {
        level = dev.featureLevel(true);
        return level != 1;
    });
    // Below the multicore feature level, multicore stays -1 and the panel hides the connection
    // row.
    if (level >= AudioInterfaceDevice::kMulticoreFeatureLevel) {
        bool multicore = false;
        backOff_.ask([&] { return dev.getMulticoreCable(setByte, selector, multicore); });
        values.multicore = multicore ? 1 : 0;
    }
    return values;
}

void ChannelSetupTab::refresh() {
    if (!backOff_.due()) return;
    readDevice();
}

// The earlier multicore state is kept so that the panels' heights and the layout change only on a
// real change.
void ChannelSetupTab::readDevice() {
    backOff_.beginRefresh();
    const bool shownBefore = multicoreShown_;
    multicoreShown_ = false;
    // Only page values 0 and 1 are read, and they are also the settings set passed to readChannel.
    if (connected() && (page_ == kCurrentPage || page_ == kStartupPage)) {
        for (int index = 0; index < kChannelPanels; ++index) {
            const ChannelValues values = readChannel(page_, index);
            // Checked after each channel, so panels already filled keep this refresh's values and
            // the rest keep their old ones.
            if (backOff_.silentInThisRefresh()) {
                // The device stopped answering: what the panels show stays until it answers again.
                multicoreShown_ = shownBefore;
                return;
            }
            if (values.multicore != -1) multicoreShown_ = true;
            // On the unlocked startup page the panels keep what the user is editing.
            if (page_ == kCurrentPage || locked_) panels[index]->showValues(values);
        }
    }
    // H1 makes room for the connection row and H0 does not. Relayout is asked for only when the
    // tab is displayed and a host exists.
    if (multicoreShown_ != shownBefore) {
        for (const auto& panel : panels) panel->setAttribute("height", multicoreShown_ ? u"H1" : u"H0");
        if (hasFlags(HV::GWD::WidgetFlag::kDisplayed) && host_) host_->relayout();
    }
}

// free is true when locked or on the current page. Example: unlocked on the startup page gives
// false, so Current and the other tabs' buttons are disabled while Startup, the selected page,
// stays enabled; the user cannot leave an open edit except through the info bar.
void ChannelSetupTab::setLocked(bool locked) {
    host_->showInfo(locked ? kLevelLocked : kLevelUnlocked,
                    locked ? kInfoStartupLocked : kInfoStartupUnlocked, false);
    for (const auto& panel : panels) panel->setLocked(locked);
    locked_ = locked;
    const bool free = locked || page_ == kCurrentPage;
    btnCurrent->setEnabled(free);
    btnStartup->setEnabled(free || page_ == kStartupPage);
    host_->setTabButtonsEnabled(free);
}

// Entering the startup page locks it and entering the current page unlocks it. The reread runs
// even when the page did not change, so clicking the selected button reads the device again.
void ChannelSetupTab::showPage(int page) {
    if (page != page_) {
        page_ = page;
        btnCurrent->setSelected(page == kCurrentPage);
        btnStartup->setSelected(page == kStartupPage);
        if (connected()) setLocked(page == kStartupPage);
    }
    readDevice();
    if (page == kCurrentPage && host_) host_->showInfo(kLevelHint, kInfoChannelSetupCurrent, false);
}

// Unlike showPage, this neither reads the device nor posts the hint; its callers do both.
void ChannelSetupTab::switchToCurrentPage() {
    page_ = kCurrentPage;
    btnCurrent->setSelected(true);
    btnStartup->setSelected(false);
    if (connected()) setLocked(false);
}

// Does nothing without a device. Otherwise every showing starts on the current page.
void ChannelSetupTab::onShow() {
    if (!connected()) return;
    if (page_ != kCurrentPage) switchToCurrentPage();
    readDevice();
    host_->showInfo(kLevelHint, kInfoChannelSetupCurrent, false);
}

// barButtons' enabled state serves as the last known connection state, so a repeated call with the
// same value does nothing. After a disconnect readDevice reads nothing and clears multicoreShown_,
// which shrinks the panels to H0.
void ChannelSetupTab::setConnected(bool on) {
    if (barButtons->isEffectivelyEnabled() == on) return;
    barButtons->setEnabled(on);
    barChannels->setEnabled(on);
    if (!on) {
        for (const auto& panel : panels) panel->clearSwitches();
        readDevice();
    } else if (host_ && host_->currentTab() == TabHost::kChannelSetupTab) {
        onShow();
    }
}

// One refresh covers all four reads. If the device falls silent, the flag stays false and a later
// lock writes nothing back.
void ChannelSetupTab::beginStartupEdit() {
    backOff_.beginRefresh();
    for (int index = 0; index < kChannelPanels; ++index) {
        startupBeforeEdit_[index] = readChannel(kStartupPage, index);
        // Incomplete readings are never written back.
        if (backOff_.silentInThisRefresh()) return;
    }
    for (int index = 0; index < kChannelPanels; ++index) panels[index]->showValues(startupBeforeEdit_[index]);
    startupEditOpen_ = true;
}

// The flag is cleared before the writes, so the same copy is written back at most once.
void ChannelSetupTab::restoreStartupSet() {
    startupEditOpen_ = false;
    for (int index = 0; index < kChannelPanels; ++index)
        writeChannel(kStartupPage, index, startupBeforeEdit_[index]);
}

// Multicore is written only where it was read, that is, where the device has the feature.
void ChannelSetupTab::writeChannel(int set, int index, const ChannelValues& values) {
    sendDirectThru(set, index, values.directThru == 1);
    sendInputSensitivity(set, index, values.lineSelected == 1);
    if (values.multicore != -1) sendMulticoreCable(set, index, values.multicore == 1);
}

// Toggles the lock. Unlocking on the startup page with a device present starts a new edit and
// keeps the page.
void ChannelSetupTab::cancelStartup() {
    setLocked(!locked_);
    if (!locked_) {
        if (page_ == kStartupPage && connected()) beginStartupEdit();
        return;
    }
    // Locked without SAVE: the device's startup set goes back to what it held before the edit.
    if (startupEditOpen_) restoreStartupSet();
    if (page_ != kCurrentPage) switchToCurrentPage();
    readDevice();
    host_->showInfo(kLevelHint, kInfoChannelSetupCurrent, false);
}

// The flag is cleared before cancelStartup locks, so the SAVEd set is not overwritten by the copy
// taken when the edit began.
void ChannelSetupTab::confirmStartup() {
    if (!connected()) return;
    AudioInterfaceDevice& dev = device();
    send([&] { return dev.storeStartupConfig(); });
    startupEditOpen_ = false;  // stored: nothing to put back
    if (!locked_) cancelStartup();
}

// Writes to the shown page's set: on the current page the change takes effect at once, on the
// startup page it changes the startup set.
void ChannelSetupTab::onDirectThruChanged(int index, bool on) {
    sendDirectThru(page_, index, on);
}

void ChannelSetupTab::onMulticoreCableChanged(int index, bool on) {
    sendMulticoreCable(page_, index, on);
}

void ChannelSetupTab::onInputSensitivityChanged(int index, bool line) {
    sendInputSensitivity(page_, index, line);
}

void ChannelSetupTab::sendDirectThru(int set, int index, bool on) {
    if (!connected()) return;
    AudioInterfaceDevice& dev = device();
    send([&] { return dev.setDirectThru(static_cast<std::uint8_t>(set), selectorOf(index), on); });
}

void ChannelSetupTab::sendMulticoreCable(int set, int index, bool on) {
    if (!connected()) return;
    AudioInterfaceDevice& dev = device();
    send([&] {
        dev.setMulticoreCable(static_cast<std::uint8_t>(set), selectorOf(index), on);
        return false;  // no result to tell: only its time says whether the device answered
    });
}

void ChannelSetupTab::sendInputSensitivity(int set, int index, bool line) {
    if (!connected()) return;
    AudioInterfaceDevice& dev = device();
    send([&] {
        // Line is written as 0 and Phono as 1, matching bit 0 of the value readChannel reads.
        return dev.setInputSensitivity(static_cast<std::uint8_t>(set), selectorOf(index), line ? 0 : 1);
    });
}
