/*
 * Assembles the root panel: a header with the About button, a main row of tab buttons beside a
 * stack of three tabs, a floating About sheet and a floating tooltip, and acts as the TabHost of
 * the tabs. A timer fires every kPollTicks. pollConfig rereads the latency and buffer records and
 * refreshes the tabs only when they change, and pollStatus follows the connection and the
 * processing state, switching the info bar between connected, panic and the no-device reasons. One
 * info bar widget is placed by showTab on whichever tab page is current; its lock, save and cancel
 * actions go to the channel setup tab. After each update the window is fitted to the content and
 * kept inside its monitor's work area.
 */
#include "control_panel.h"

#include "audio_settings_tab.h"
#include "channel_setup_tab.h"
#include "diagnostics_tab.h"
#include "info_bar.h"
#include "info_messages.h"

#include <gwd/pane.h>
#include <gwd/widget_flags.h>
#include <skin/about_text.h>

#include <uia/app_module.h>
#include <uia/window_base.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstdio>

using HV::GWD::Bar;
using HV::GWD::Button;
using HV::GWD::Label;
using HV::GWD::Widget;
using HV::GWD::WidgetFlag::kAncestorsVisible;
using HV::GWD::WidgetFlag::kDisplayed;
using HV::GWD::WidgetFlag::kVisible;

namespace {

// The About sheet's second line when no device is connected.
constexpr char16_t kNoDeviceText[] = u"(no device connected)";
// The rest of the height goes to the main panel; in the main panel the rest of the width to the
// tab panel.
constexpr std::int32_t kFlexibleIndex = 1;
// Keeps the low byte of bcdDevice for the firmware number.
constexpr std::uint8_t kFirmwareByteMask = 0xFF;

// Creates a widget and adds it to its parent under the given name, returning a handle the panel
// keeps.
template <class T>
boost::shared_ptr<T> add(Widget& parent, const char16_t* name) {
    auto widget = boost::make_shared<T>();
    parent.addChild(widget, name);
    return widget;
}

boost::shared_ptr<Bar> addBar(Widget& parent, const char16_t* name, int orientation) {
    auto bar = add<Bar>(parent, name);
    bar->init(orientation, nullptr);
    return bar;
}

boost::shared_ptr<Button> addButton(Widget& parent, const char16_t* name, const char16_t* text,
                                    const char* styleClass, const boost::function<void()>& clicked) {
    auto button = add<Button>(parent, name);
    button->init(text, styleClass);
    button->connectClicked([clicked](const Button::tSignalData*) { clicked(); });
    return button;
}

// Each tab gets this panel as its host, so it can reach the device state, the info bar and the
// layout through it.
template <class Tab>
boost::shared_ptr<Tab> addTab(HV::GWD::Stack& stack, const char16_t* name, TabHost* host) {
    auto tab = add<Tab>(stack, name);
    tab->init(Widget::kTopToBottom, nullptr);
    tab->fitSizeToChildren();
    tab->setHost(host);
    return tab;
}

// Copies each byte into one UTF-16 unit, which keeps ASCII text as it is.
std::u16string widen(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

}  // namespace

// The first poll is forced, so with no device present its reason is posted even though the
// connection did not change; abandonStartupEdit does nothing while the tree is incomplete. The
// timer then rearms itself in onTimer.
ControlPanel::ControlPanel(HV::UIA::WindowBase* window, AudioInterfaceDevice* audioDevice)
    : hostWindow(window), device_(audioDevice) {
    init(kTopToBottom, "RootPanel");
    setFlexibleIndex(kFlexibleIndex);
    buildHeader();
    buildMain();
    buildAbout();
    buildTooltip();
    pollStatus(true);
    setFlexibleIndex(kFlexibleIndex);
    setTimer(kPollTicks);
}

// The info bar lives on whichever page showTab last put it on, so it is taken off that page first.
// The pane's help manager pointer and the tooltip are cleared before the widgets are released.
ControlPanel::~ControlPanel() {
    if (infoBar) {
        if (Ptr page = infoBar->getParent()) page->removeChild(infoBar);
    }
    if (pane()) pane()->setHelpManager(nullptr);
    helpManager.hide();
    helpManager.setTooltip(nullptr);
    aboutSerial.reset();
    aboutVersionFirmware.reset();
    aboutBar.reset();
    aboutPanel.reset();
    labelToolTip.reset();
    btnDiagnostics.reset();
    btnChannelSetup.reset();
    btnAudioSettings.reset();
    btnAbout.reset();
    tabStack.reset();
    infoBar.reset();
    channelSetupTab.reset();
    diagnosticsTab.reset();
    audioSettingsTab.reset();
    tabPanel.reset();
    buttonPanel.reset();
    mainPanel.reset();
    headerPanel.reset();
}

void ControlPanel::buildHeader() {
    headerPanel = addBar(*this, u"HeaderPanel", kTopToBottom);
    auto titleBackground = addBar(*headerPanel, u"barTitleBackground", kRightToLeft);
    btnAbout = addButton(*titleBackground, u"btnAbout", u"About", nullptr, [this] { showAbout(); });
    auto title = add<Label>(*titleBackground, u"labelTitle");
    title->init(u"", nullptr);
    title->setAttribute("device", u"Velmo");
}

// setCurrentIndex takes the eTab value as a page index, so the order in which the tabs are added
// must match those values.
void ControlPanel::buildMain() {
    mainPanel = addBar(*this, u"MainPanel", kLeftToRight);
    buttonPanel = addBar(*mainPanel, u"ButtonPanel", kTopToBottom);
    buttonPanel->fitCrossSizeToChildren();
    btnAudioSettings = addButton(*buttonPanel, u"btnAudioSettings", u"Audio Settings", "ButtonPanelButton",
                                 [this] { showTab(kAudioSettingsTab); });
    btnAudioSettings->setAttribute("isTopButton", u"true");
    btnChannelSetup = addButton(*buttonPanel, u"btnChannelSetup", u"Channel Setup", "ButtonPanelButton",
                                [this] { showTab(kChannelSetupTab); });
    btnDiagnostics = addButton(*buttonPanel, u"btnDiagnostics", u"Diagnostics", "ButtonPanelButton",
                               [this] { showTab(kDiagnosticsTab); });

    tabPanel = addBar(*mainPanel, u"TabPanel", kTopToBottom);
    tabPanel->fitSizeToChildren();
    tabStack = add<HV::GWD::Stack>(*tabPanel, u"TabStack");
    tabStack->init(nullptr);
    audioSettingsTab = addTab<AudioSettingsTab>(*tabStack, u"AudioSettingsTab", this);
    diagnosticsTab = addTab<DiagnosticsTab>(*tabStack, u"DiagnosticsTab", this);
    channelSetupTab = addTab<ChannelSetupTab>(*tabStack, u"ChannelSetupTab", this);
    tabStack->setCurrentIndex(kAudioSettingsTab);
    mainPanel->setFlexibleIndex(kFlexibleIndex);

    // The info bar is not added to any page here; showTab places it on the current page.
    infoBar = boost::make_shared<InfoBar>();
    bindInfoBar();
}

// Lock toggles the startup lock through cancelStartup. Cancel acts only while unlocked, so it can
// never unlock.
void ControlPanel::bindInfoBar() {
    infoBar->onLock = [this] { channelSetupTab->cancelStartup(); };
    infoBar->onSave = [this] { channelSetupTab->confirmStartup(); };
    infoBar->onCancel = [this] {
        if (!channelSetupTab->isLocked()) channelSetupTab->cancelStartup();
    };
}

// The About sheet is a floating button over the whole panel: a click anywhere on it hides it
// again.
void ControlPanel::buildAbout() {
    aboutPanel = addButton(*this, u"AboutPanel", u"", nullptr, [this] { aboutPanel->setVisible(false); });
    aboutPanel->setFloating(true);
    aboutPanel->setVisible(false);
    aboutBar = addBar(*aboutPanel, u"AboutBar", kLeftToRight);
    aboutBar->setEnabled(false);
    auto labels = addBar(*aboutBar, u"AboutLabelBar", kTopToBottom);
    aboutVersionFirmware = add<Label>(*labels, u"AboutVersionFirmware");
    aboutVersionFirmware->init(u"", "VersionLabel");
    aboutSerial = add<Label>(*labels, u"AboutSerial");
    aboutSerial->init(u"", "VersionLabel");
    // Each takes the width of the version text it is given, and the column the wider one's.
    aboutVersionFirmware->autoFit = aboutSerial->autoFit = true;
    labels->fitCrossSizeToChildren();
    auto copyright = add<Label>(*aboutBar, u"AboutCopyright");
    copyright->init(ControlPanelTexts::kAboutCopyright, nullptr);
    copyright->setEnabled(false);
    // It floats over the picture at the sheet's place, so no column gives it a width: its text does.
    copyright->autoFit = true;
}

// The tooltip floats, is disabled and is not displayed until the help manager shows it, one tick
// after the pointer settles.
void ControlPanel::buildTooltip() {
    labelToolTip = add<Label>(*this, u"labelToolTip");
    labelToolTip->init(u"", "ToolTip");
    labelToolTip->setFloating(true);
    labelToolTip->setEnabled(false);
    labelToolTip->setDisplayed(false);
    labelToolTip->autoFit = true;
    helpManager.setTooltip(labelToolTip);
    helpManager.delayTicks = 1;
}

// Only ASCII capitals are lowered. Example: "Channels" becomes "channels" and selects the Channel
// Setup tab. A name that matches none leaves startTab unchanged.
void ControlPanel::selectTab(const std::u16string& name) {
    std::u16string lowered = name;
    for (char16_t& c : lowered)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (lowered == u"settings") startTab = kAudioSettingsTab;
    if (lowered == u"channels") startTab = kChannelSetupTab;
    if (lowered == u"diagnostics") startTab = kDiagnosticsTab;
}

// A negative startTab means no name was selected. Otherwise the stack is switched and fitted to
// that page before showTab, so the window starts at the chosen tab's size. The help manager, the
// connection state and the first config poll follow.
void ControlPanel::initialize() {
    if (startTab < 0) {
        showTab(kAudioSettingsTab);
    } else {
        tabStack->setCurrentIndex(startTab);
        if (pane()) pane()->fullUpdate();
        tabStack->fitToCurrentPage();
        showTab(static_cast<eTab>(startTab));
    }
    diagnosticsTab->prepare();
    if (pane()) pane()->setHelpManager(&helpManager);
    setConnected(isDeviceConnected());
    pollConfig();
}

// The single info bar is put on the new page, so it always shows on the current tab. Each tab's
// onShow runs after its displayed flag is set.
void ControlPanel::showTab(eTab tab) {
    tabStack->setCurrentIndex(tab);
    if (Ptr page = tabStack->getCurrentPage()) page->addChild(infoBar, u"barInfo");
    currentTab_ = tab;
    btnAudioSettings->setSelected(tab == kAudioSettingsTab);
    btnDiagnostics->setSelected(tab == kDiagnosticsTab);
    btnChannelSetup->setSelected(tab == kChannelSetupTab);
    audioSettingsTab->setDisplayed(tab == kAudioSettingsTab);
    diagnosticsTab->setDisplayed(tab == kDiagnosticsTab);
    channelSetupTab->setDisplayed(tab == kChannelSetupTab);
    switch (tab) {
        case kAudioSettingsTab:
            audioSettingsTab->onShow();
            break;
        case kDiagnosticsTab:
            diagnosticsTab->onShow();
            break;
        case kChannelSetupTab:
            channelSetupTab->onShow();
            break;
    }
    updateStyle();
    invalidate();
}

// The current tab's button always stays enabled, even while the others are disabled.
void ControlPanel::setTabButtonsEnabled(bool on) {
    btnAudioSettings->setEnabled(on || currentTab_ == kAudioSettingsTab);
    btnDiagnostics->setEnabled(on || currentTab_ == kDiagnosticsTab);
    btnChannelSetup->setEnabled(on || currentTab_ == kChannelSetupTab);
}

bool ControlPanel::isDeviceConnected() const {
    return device_ && device_->isConnected();
}

bool ControlPanel::readLatencyInfo() {
    LatencyInfo read{};
    if (!isDeviceConnected() || !device_->readLatencyInfo(read)) return false;
    latencyCache_ = read;
    return true;
}

bool ControlPanel::readBufferConfig() {
    BufferConfig read{};
    if (!isDeviceConnected() || !device_->readBufferConfig(read)) return false;
    bufferCache_ = read;
    return true;
}

// During a tick that follows a successful poll, statusCache_ already holds the poll's record, so
// no request is sent.
bool ControlPanel::readStatus() {
    if (statusFromPoll_) return true;
    DeviceStatus read{};
    if (!isDeviceConnected() || !device_->readStatus(read)) return false;
    statusCache_ = read;
    return true;
}

// Nothing is polled while the panel is not displayed, but the timer is always rearmed.
void ControlPanel::onTimer() {
    if (hasFlags(kDisplayed)) {
        helpManager.tick();
        pollConfig();
        // The tabs' ticks show the status this poll has just read: asking the device for it
        // again would cost a request, and the wake-ups of two threads, for the same record.
        statusFromPoll_ = statusPolled_;
        if (audioSettingsTab->hasFlags(kDisplayed)) audioSettingsTab->tick();
        if (channelSetupTab->hasFlags(kDisplayed)) channelSetupTab->refresh();
        diagnosticsTab->tick();
        statusFromPoll_ = false;
    }
    setTimer(kPollTicks);
}

// Example: if the sample rate read differs from the cache, both caches are replaced and both tabs
// refresh. If both reads fail, each record is compared with itself and nothing refreshes.
void ControlPanel::pollConfig() {
    // An interface whose driver had no room for its check is asked again at every poll: the poll
    // is the back-off, and the window's thread never waits for one.
    if (device_ && device_->isBusy()) device_->retryBusy();
    if (isDeviceConnected()) {
        // A read that fails leaves its record as it was: the tabs keep the last values the
        // device gave, and a failed read never counts as a change.
        LatencyInfo latency{};
        BufferConfig buffer{};
        const bool latencyRead = device_->readLatencyInfo(latency);
        const bool bufferRead = device_->readBufferConfig(buffer);
        if (!latencyRead) latency = latencyCache_;
        if (!bufferRead) buffer = bufferCache_;
        if (latency.sampleRate != latencyCache_.sampleRate ||
            latency.bufferSize != latencyCache_.bufferSize || buffer.bufferSize != bufferCache_.bufferSize ||
            buffer.usbBufferMs != bufferCache_.usbBufferMs) {
            latencyCache_ = latency;
            bufferCache_ = buffer;
            audioSettingsTab->refresh();
            diagnosticsTab->refresh();
        }
    }
    // The status is polled on every call, even when the config reads failed.
    pollStatus(false);
}

// statusPolled_ starts false, so a poll without a device, or a failed read, makes the tabs' ticks
// ask the device for the status themselves.
void ControlPanel::pollStatus(bool force) {
    const bool now = isDeviceConnected();
    statusPolled_ = false;
    if (now) {
        statusPolled_ = readStatus();
        // Panic is posted once, when it is not already the message; any open startup edit is
        // abandoned first.
        if (statusCache_.processingState == kProcessingPanic) {
            if (infoId != kInfoPanic) {
                abandonStartupEdit();
                sendInfo(kLevelError, kInfoPanic, 0);
            }
        } else if (!connected || infoId == kInfoPanic) {
            sendInfo(kLevelOk, kInfoConnected, 0);
        }
    } else {
        // A busy or failed driver is no missing device; each message gives way to another as that
        // changes.
        const InfoMessageId reason = !device_              ? kInfoNoDevice
                                     : device_->isBusy()   ? kInfoDriverBusy
                                     : device_->isFailed() ? kInfoDriverFailed
                                                           : kInfoNoDevice;
        // Example: the bar shows Driver Busy and the reason is now No Device, so the new reason
        // replaces it.
        const bool otherReason =
            (infoId == kInfoNoDevice || infoId == kInfoDriverBusy || infoId == kInfoDriverFailed) &&
            infoId != reason;
        if (connected || force || otherReason) {
            abandonStartupEdit();
            sendInfo(kLevelError, reason, 0);
        }
    }
    // Tabs and the diagnostics tab hear about the connection only on a change, or from the forced
    // first poll.
    if (now != connected) {
        connected = now;
        setConnected(now);
        diagnosticsTab->onSettingsChanged(force);
    }
}

// Leaves the channel setup tab usable after a forced cancel, whatever the device state.
void ControlPanel::abandonStartupEdit() {
    // Only while the tree is complete (the first poll runs from the constructor).
    if (!channelSetupTab || !infoBar) return;
    cancelPendingStartupEdit();
    // Without a device the cancel stops on the current page still locked; the current page is
    // editable, as after a cancel with a device, so the tab is usable again once one returns.
    if (channelSetupTab->isLocked() && channelSetupTab->page() == ChannelSetupTab::kCurrentPage)
        channelSetupTab->setLocked(false);
}

// With the About sheet open, its version lines are rewritten for the new device state; otherwise
// open popups are closed.
void ControlPanel::setConnected(bool on) {
    audioSettingsTab->setConnected(on);
    channelSetupTab->setConnected(on);
    diagnosticsTab->setConnected(on);
    if (isAboutShown())
        updateVersionInfo();
    else if (pane())
        pane()->closePopups();
}

// While an error or panic is shown, only another error replaces it. hold selects kInfoHoldTicks
// instead of 0.
void ControlPanel::showInfo(int level, int id, bool hold) {
    if ((infoLevel == kLevelError && level != kLevelError) || (infoId == kInfoPanic && level != kLevelError))
        return;
    sendInfo(level, id, hold ? kInfoHoldTicks : 0);
}

// Goes through sendInfo, so it replaces even an error message.
void ControlPanel::clearInfo() {
    sendInfo(kLevelOk, kInfoConnected, 0);
}

// The level and id kept here are what showInfo filters on and what pollStatus compares with.
void ControlPanel::sendInfo(std::int32_t level, std::int32_t id, std::int32_t hold) {
    infoLevel = level;
    infoId = id;
    infoBar->setMessage(level, id, hold);
}

void ControlPanel::openTroubleshootingGuide() {
    if (troubleshootingGuide) troubleshootingGuide();
}

void ControlPanel::onSettingsChanged() {
    diagnosticsTab->onSettingsChanged(false);
}

void ControlPanel::relayout() {
    updateStyle();
    invalidate();
}

// Shown only when the sheet and all its ancestors are visible.
bool ControlPanel::isAboutShown() const {
    return aboutPanel && aboutPanel->hasFlags(kVisible | kAncestorsVisible);
}

// The sheet takes the panel's position and size, so it covers it whole.
void ControlPanel::showAbout() {
    if (isAboutShown()) return;
    if (pane()) pane()->closePopups();
    updateVersionInfo();
    aboutPanel->setPosition(position());
    aboutPanel->setSize(size());
    // The Audio Settings tab's optional second row is not built in this product.
    const bool small = currentTab_ == kAudioSettingsTab;
    aboutPanel->setAttribute("isSmall", small ? u"true" : u"false");
    aboutPanel->invalidate();
    aboutPanel->setVisible(true);
}

// Example: a device whose bcdDevice is 0x0123 gives "Firmware: 35   Device: " followed by its
// serial number. snprintf cuts that text to fit the 32-byte buffer.
void ControlPanel::updateVersionInfo() {
    std::string fileVersion;
    if (HV::UIA::AppModule* module = HV::UIA::AppModule::instance()) module->getFileVersion(fileVersion);
    std::u16string first = u"Version " + widen(fileVersion);
    std::u16string second = kNoDeviceText;
    if (isDeviceConnected()) {
        std::u16string driverVersion;
        if (device_->driverVersionString(driverVersion)) first += u"   Driver: " + driverVersion;
        char firmware[32];
        std::snprintf(firmware, sizeof firmware,
                      "Firmware: %d   Device: ", device_->deviceInfo().bcdDevice & kFirmwareByteMask);
        second = widen(firmware) + device_->deviceInfo().serialNumber;
    }
    // Each label repaints only when its text changed, and is fitted to it.
    aboutVersionFirmware->setText(first);
    aboutSerial->setText(second);
}

// After each update the stack and window are fitted to the current page, and an open About sheet
// is centred again.
void ControlPanel::onUpdated() {
    Bar::onUpdated();
    if (tabStack->getCurrentPage()) {
        tabStack->fitToCurrentPage();
        fitWindowToContent();
    }
    if (isAboutShown()) centreAboutContent();
}

// Example: a 600 by 400 sheet around a 400 by 200 bar gives dw 200 and dh 200, so 100 on every
// side. For odd values the extra pixel goes to the right or bottom, and those sides also subtract
// the bar's own outer margins.
void ControlPanel::centreAboutContent() {
    aboutPanel->setSize(size());
    const HV::GWD::WidgetSize& outer = aboutPanel->size();
    const HV::GWD::WidgetSize& inner = aboutBar->size();
    const HV::GWD::Margins& m = aboutBar->outerMargin();
    const std::int32_t dw = outer.width - inner.width;
    const std::int32_t dh = outer.height - inner.height;
    aboutPanel->setMargin(dw / 2, dh / 2, dw - dw / 2 - m.left - m.right, dh - dh / 2 - m.top - m.bottom);
    aboutPanel->arrangeChildren(kLeftToRight, 0);
}

namespace {
// A window placed for its size before the panel was laid out (a dialog centred at creation) grows
// to the right and down when it fits the panel: it is moved back inside its monitor's work area,
// as a dialog is placed, so no part of the panel lies off the screen.
void keepInsideWorkArea(HWND window) {
    // Child windows are placed by their parent and are left where they are.
    if (GetWindowLongW(window, GWL_STYLE) & WS_CHILD) return;
    RECT frame{};
    GetWindowRect(window, &frame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) return;
    const RECT& work = monitor.rcWork;
    // Clamps so the frame fits the work area. Example: work area 0 to 1920 and a frame at 1500
    // that is 600 wide gives min(1500, 1320), so 1320. A frame wider than the work area is aligned
    // to its left edge.
    const LONG x = std::max(std::min(frame.left, work.right - (frame.right - frame.left)), work.left);
    const LONG y = std::max(std::min(frame.top, work.bottom - (frame.bottom - frame.top)), work.top);
    // No move is made when the frame already lies inside.
    if (x == frame.left && y == frame.top) return;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
}  // namespace

// The width adds the tab stack, the button column and their margins; the height adds the tab
// stack, the header and their margins.
HV::GWD::WidgetSize ControlPanel::contentSize() const {
    const HV::GWD::Margins& stackOuter = tabStack->outerMargin();
    const HV::GWD::Margins& tabInner = tabPanel->margin();
    const HV::GWD::Margins& buttonsOuter = buttonPanel->outerMargin();
    const HV::GWD::Margins& mainOuter = mainPanel->outerMargin();
    const HV::GWD::Margins& headerOuter = headerPanel->outerMargin();
    const std::int32_t width = tabStack->size().width + stackOuter.left + stackOuter.right + tabInner.left +
                               tabInner.right + buttonPanel->size().width + buttonsOuter.left +
                               buttonsOuter.right + mainOuter.left + mainOuter.right;
    const std::int32_t height = tabStack->size().height + stackOuter.top + stackOuter.bottom + tabInner.top +
                                tabInner.bottom + headerPanel->size().height + headerOuter.top +
                                headerOuter.bottom + mainOuter.top + mainOuter.bottom;
    return {width, height};
}

// Skipped before the window has a handle or while its client area is zero by zero.
void ControlPanel::fitWindowToContent() {
    if (!hostWindow || !hostWindow->getWindowHandle()) return;
    SIZE client{};
    hostWindow->getSize(client, true);
    if (client.cx == 0 && client.cy == 0) return;
    // The limits hold even when the window was created at the content's size and needs no resize.
    const HV::GWD::WidgetSize wanted = contentSize();
    helpManager.rightLimit = wanted.width;
    helpManager.bottomLimit = wanted.height;
    if (client.cx == wanted.width && client.cy == wanted.height) return;
    hostWindow->setSize(SIZE{wanted.width, wanted.height}, true);
    keepInsideWorkArea(hostWindow->getWindowHandle());
}

// Only an unlocked edit of the startup page on the shown Channel Setup tab is cancelled, which
// locks it and puts the startup set back.
void ControlPanel::cancelPendingStartupEdit() {
    if (currentTab_ == kChannelSetupTab && !channelSetupTab->isLocked() &&
        channelSetupTab->page() != ChannelSetupTab::kCurrentPage)
        channelSetupTab->cancelStartup();
}
