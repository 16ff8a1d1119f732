/*
 * Builds the Diagnostics tab's two rows of sections and keeps them in step with the device through
 * its TabHost. Each refresh reads the status into the host's cache, writes the counters, feeds the
 * DropoutWatch, polls a running latency test and reposts the state message, in that order. The
 * single state_ value is shared by drop-out detection, the latency test and the resets, and is
 * posted to the info bar only while the tab is displayed. setHost has to come before prepare;
 * device calls are guarded by connected(), false without a host.
 */
#include "diagnostics_tab.h"

#include "control_panel_texts.h"
#include "dpc_latency_reading.h"
#include "row_builders.h"

#include <gwd/button.h>
#include <gwd/widget_flags.h>
#include <hwa/audio_interface_device.h>

#include <boost/make_shared.hpp>

using HV::GWD::Bar;
using HV::GWD::Button;
using HV::GWD::Label;

namespace {

// The action is moved into the slot and the signal data is ignored, so each handler below only
// runs its member call.
void onClick(Button& button, std::function<void()> action) {
    button.connectClicked([action = std::move(action)](const Button::tSignalData*) { action(); });
}

std::u16string microsecondsText(std::int64_t value) {
    return signedDecimalText(value) + u"\u00b5s";
}

}  // namespace

DiagnosticsTab::DiagnosticsTab() {
    build();
}

DiagnosticsTab::~DiagnosticsTab() = default;

void DiagnosticsTab::build() {
    init(kTopToBottom, nullptr).fitSizeToChildren();
    const RowPtr row1 = addSectionRow(u"barDiagnostics1");
    buildErrorDetection(*row1);
    buildConnectionMonitor(*row1);
    const RowPtr row2 = addSectionRow(u"barDiagnostics2");
    buildSystemPerformance(*row2);
    buildInformation(*row2);
}

RowPtr DiagnosticsTab::addSectionRow(const std::u16string& name) {
    auto row = boost::make_shared<Bar>();
    row->init(kLeftToRight, nullptr).fitSizeToChildren();
    addChild(row, name);
    return row;
}

// The value rows of a section from the table, named <section>Row1, Row2, ...; returns the rows.
std::vector<RowPtr> DiagnosticsTab::addValueRows(Bar& section, const std::u16string& sectionName,
                                                 std::initializer_list<ValueRow> rows) {
    std::vector<RowPtr> made;
    for (const ValueRow& row : rows) {
        // createValueRow fills the member named by the pointer-to-member, so the helpId assignment
        // after it reaches the newly made label.
        made.push_back(createValueRow(this->*row.slot, row.name, row.label));
        // The suffix is one digit taken from the row count after push_back, so rows are named
        // Row1, Row2 and so on; a tenth row would no longer get a digit.
        section.addChild(made.back(), sectionName + u"Row" + static_cast<char16_t>(u'0' + made.size()));
        (this->*row.slot)->helpId = row.helpId;
    }
    return made;
}

void DiagnosticsTab::buildErrorDetection(Bar& row) {
    barErrorDetection = createHeadline(u"Drop-Out Detection", u"labelHeadlineErrorDetection");
    row.addChild(barErrorDetection, u"barErrorDetection");
    addValueRows(*barErrorDetection, u"barErrorDetection",
                 {{&DiagnosticsTab::readOnlyIOErrors, u"readOnlyIOErrors", u"USB I/O Errors", 19},
                  {&DiagnosticsTab::readOnlyUnderruns, u"readOnlyUnderruns", u"Buffer Underruns", 20}});
    // The button row is named Row3 by hand to follow the two value rows; the lines after it rely
    // on createButtonRow having filled buttonResetDetection.
    barErrorDetection->addChild(createButtonRow(buttonResetDetection, u"buttonResetDetection", u"", u""),
                                u"barErrorDetectionRow3");
    buttonResetDetection->setText(u"Reset");
    buttonResetDetection->helpId = 21;
    // kDropoutReset clears the input and output USB error counters and the underruns and sets the
    // panic-recovery rearm bit.
    onClick(*buttonResetDetection, [this] { resetCounters(kDropoutReset); });
}

void DiagnosticsTab::buildConnectionMonitor(Bar& row) {
    barConnectionMonitor = createHeadline(u"Connection Monitor", u"labelHeadlineConnectionMonitor");
    row.addChild(barConnectionMonitor, u"barConnectionMonitor");
    addValueRows(
        *barConnectionMonitor, u"barConnectionMonitor",
        {{&DiagnosticsTab::readOnlyNumClients, u"readOnlyNumClients", u"Number of Clients", 22},
         {&DiagnosticsTab::readOnlyUSBConnErrors, u"readOnlyUSBConnErrors", u"USB Data Errors", 23}});
    barConnectionMonitor->addChild(createButtonRow(buttonResetMonitor, u"buttonResetMonitor", u"Reset", u""),
                                   u"barConnectionMonitorRow3");
    buttonResetMonitor->helpId = 24;
    onClick(*buttonResetMonitor, [this] { resetCounters(kMonitorReset); });
}

void DiagnosticsTab::buildSystemPerformance(Bar& row) {
    barSystemPerformance = createHeadline(u"System Performance Test", u"labelHeadlineSystemPerformance");
    barSystemPerformance->setAttribute("isBlankedOut", u"false");
    row.addChild(barSystemPerformance, u"barSystemPerformance");
    addValueRows(
        *barSystemPerformance, u"barSystemPerformance",
        {{&DiagnosticsTab::readOnlyCurrentLatency, u"readOnlyCurrentLatency", u"Current Latency", 25},
         {&DiagnosticsTab::readOnlyMaxLatency, u"readOnlyMaxLatency", u"Maximum Latency", 26}});

    auto testRow = boost::make_shared<Bar>();
    testRow->init(kLeftToRight, nullptr);
    barSystemPerformance->addChild(testRow, u"barSystemPerformanceRow3");
    buildTestButtons(*testRow);
    buildLatencyGraph(*testRow);
    testRow->setFlexibleIndex(1);
}

void DiagnosticsTab::buildTestButtons(Bar& testRow) {
    auto testButtons = boost::make_shared<Bar>();
    testButtons->init(kTopToBottom, nullptr).fitSizeToChildren();
    testRow.addChild(testButtons, u"barSystemPerformanceRow3L");
    buttonResetTest = boost::make_shared<Button>();
    buttonResetTest->init(u"Reset", "ControlPanelButton");
    buttonResetTest->helpId = 27;
    onClick(*buttonResetTest, [this] { resetLatency(true); });
    testButtons->addChild(buttonResetTest, u"buttonResetTest");
    buttonStartTest = boost::make_shared<Button>();
    buttonStartTest->init(u"Start", "ControlPanelButton");
    buttonStartTest->helpId = 28;
    onClick(*buttonStartTest, [this] { toggleTest(); });
    testButtons->addChild(buttonStartTest, u"buttonStartTest");
}

void DiagnosticsTab::buildLatencyGraph(Bar& testRow) {
    latencyContainer = boost::make_shared<Bar>();
    latencyContainer->init(kRightToLeft, "LatencyDisplay");
    latencyContainer->setAttribute("background", u"a");
    latencyDisplay = boost::make_shared<LatencyDisplay>();
    latencyDisplay->init(kTopToBottom, nullptr);
    latencyDisplay->helpId = 29;
    latencyContainer->addChild(latencyDisplay, u"barLatencyDisplay");
    latencyContainer->setFlexibleIndex(0);
    // These factors scale with the buffer given later through setUsbBuffer; with a 4 ms buffer
    // they stand for 6000, 2000 and 4000 µs.
    latencyDisplay->setRange(kGraphRange);
    latencyDisplay->setThresholds(kGraphAmber, kGraphRed);
    testRow.addChild(latencyContainer, u"barLatencyDisplay");
    latencyContainer->orientation = kLeftToRight;
}

void DiagnosticsTab::buildInformation(Bar& row) {
    barInformation = createHeadline(u"Information", u"labelHeadlineInformation");
    row.addChild(barInformation, u"barInformation");
    // The first child of the section, kept with the two value rows so setConnected can disable
    // them while the troubleshooting button row stays usable.
    informationHeadline_ = barInformation->getChild(0);
    const std::vector<RowPtr> rows =
        addValueRows(*barInformation, u"barInformation",
                     {{&DiagnosticsTab::readOnlyVDriver, u"readOnlyVDriver", u"Driver Version", 30},
                      {&DiagnosticsTab::readOnlyVFirmware, u"readOnlyVFirmware", u"Firmware Version", 31}});
    informationRow1_ = rows[0];
    informationRow2_ = rows[1];
    barInformation->addChild(
        createButtonRow(buttonTroubleshooting, u"ControlPanelButton", u"Show", u"Troubleshooting Guide"),
        u"barInformationRow3");
    buttonTroubleshooting->helpId = 32;
}

bool DiagnosticsTab::connected() const {
    return host_ && host_->isDeviceConnected();
}

std::uint32_t DiagnosticsTab::usbBufferMs() const {
    return host_ ? host_->bufferCache().usbBufferMs : 0;
}

void DiagnosticsTab::prepare() {
    // Bound here, after setHost has run, and the lambda checks host_ again at click time.
    onClick(*buttonTroubleshooting, [this] {
        if (host_) host_->openTroubleshootingGuide();
    });
    if (!connected()) return;
    host_->readStatus();
    // Baselines come from a fresh status read, so drop-out detection measures counter growth from
    // this point on rather than from totals the driver already held.
    watch_.takeBaselines(host_->statusCache());
}

void DiagnosticsTab::setConnected(bool on) {
    // barErrorDetection stands for the whole group: when its enabled state already equals on,
    // nothing is switched, refreshed or reset.
    if (barErrorDetection->isEffectivelyEnabled() == on) return;
    for (const HV::GWD::Widget::Ptr& widget :
         {HV::GWD::Widget::Ptr(barErrorDetection), HV::GWD::Widget::Ptr(barConnectionMonitor),
          HV::GWD::Widget::Ptr(barSystemPerformance), informationHeadline_, informationRow1_,
          informationRow2_, HV::GWD::Widget::Ptr(latencyDisplay)})
        widget->setEnabled(on);
    refresh();
    // On connecting, only the graph and latency labels are reset; false leaves the device's own
    // test untouched.
    if (on && connected()) resetLatency(false);
}

void DiagnosticsTab::tick() {
    if (connected()) refresh();
}

void DiagnosticsTab::onShow() {
    if (!connected()) return;
    // The info bar is shared by the tabs, so showing this tab posts its current state again,
    // unheld.
    const InfoMessage message = diagnosticMessage(state_, usbBufferMs());
    host_->showInfo(message.level, message.id, false);
}

void DiagnosticsTab::showPlaceholders() {
    for (auto* label : {&readOnlyIOErrors, &readOnlyUnderruns, &readOnlyNumClients, &readOnlyUSBConnErrors,
                        &readOnlyCurrentLatency, &readOnlyMaxLatency, &readOnlyVDriver, &readOnlyVFirmware})
        (*label)->setText(placeholderText());
}

void DiagnosticsTab::refresh() {
    if (!connected()) {
        showPlaceholders();
        return;
    }
    // readStatus keeps the previous cached record on a failed read, so the labels below may show
    // the last good values.
    host_->readStatus();
    const DeviceStatus& status = host_->statusCache();
    // USB I/O errors are the sum of the input and output counters; the data-error label shows only
    // the input data errors.
    readOnlyIOErrors->setText(decimalText(status.inputUsbErrors + status.outputUsbErrors));
    readOnlyNumClients->setText(decimalText(status.clientCount));
    readOnlyUnderruns->setText(decimalText(status.outputUnderruns));
    readOnlyUSBConnErrors->setText(decimalText(status.inputDataErrors));
    // observe must run before detectDropouts so detection judges the counters just read.
    watch_.observe(status);

    detectDropouts();
    pollLatency();
    updateStateMessage();

    AudioInterfaceDevice& device = *host_->device();
    std::u16string driverVersion;
    readOnlyVDriver->setText(device.driverVersionString(driverVersion) ? driverVersion : placeholderText());
    // Only the low byte of bcdDevice is shown, in decimal: 0x0123 gives 0x23, shown as 35.
    readOnlyVFirmware->setText(decimalText(device.deviceInfo().bcdDevice & 0xFF));
}

void DiagnosticsTab::detectDropouts() {
    if (watch_.detect(state_)) updateStateMessage();
}

void DiagnosticsTab::pollLatency() {
    if (!testRunning_) return;
    unsigned char report[DpcLatencyReading::kReportBytes] = {};
    const bool read = host_->device()->readLatencyTest(report, sizeof report);
    const DpcLatencyReading reading = DpcLatencyReading::fromReport(report);
    // A failed read or a report that no longer says running ends the test through toggleTest,
    // which clears the flag and relabels the button Start.
    if (!read || !reading.running) {
        toggleTest();
        return;
    }
    // A report with no samples adds nothing and leaves both labels as they were.
    if (reading.count == 0) return;
    latencyDisplay->addSample(reading.newestMaxMicroseconds);
    // Only states ordered no higher than kLatencyWithinBuffer are replaced by the latency result,
    // judged on the overall maximum; a higher state keeps its message.
    if (state_ <= kLatencyWithinBuffer) {
        const int next = latencyState(reading.overallMaxMicroseconds, usbBufferMs());
        if (next != state_) {
            state_ = next;
            updateStateMessage();
        }
    }
    readOnlyCurrentLatency->setText(microsecondsText(reading.newestMaxMicroseconds));
    readOnlyMaxLatency->setText(microsecondsText(reading.overallMaxMicroseconds));
}

void DiagnosticsTab::updateStateMessage() {
    // A hidden tab changes state_ silently; onShow posts it when the tab is shown.
    if (!connected() || !hasFlags(HV::GWD::WidgetFlag::kDisplayed)) return;
    const InfoMessage message = diagnosticMessage(state_, usbBufferMs());
    host_->showInfo(message.level, message.id, false);
}

void DiagnosticsTab::resetCounters(std::uint32_t mask) {
    if (!connected()) return;
    // The device is reset first; the watch baselines and state_ then follow only for the groups
    // the mask names.
    host_->device()->resetCounters(mask);
    bool clearsState = false;
    if (mask & kResetUnderruns) {
        watch_.reset(DropoutWatch::kUnderruns);
        clearsState = clearsState || state_ == kUnderrunDropouts;
    }
    if (mask & (kResetInputUsbErrors | kResetOutputUsbErrors)) {
        watch_.reset(DropoutWatch::kUsbIo);
        clearsState = clearsState || state_ == kUsbIoDropouts;
    }
    if (mask & kResetInputDataErrors) {
        watch_.reset(DropoutWatch::kDataErrors);
        clearsState = clearsState || state_ == kUsbDataErrors;
    }
    // State and info bar are cleared only when the current state belongs to a reset group:
    // kMonitorReset leaves a kUnderrunDropouts state and its message in place.
    if (clearsState) {
        host_->clearInfo();
        state_ = kNothingToReport;
        refresh();
    }
}

void DiagnosticsTab::resetLatency(bool withDevice) {
    // Only the beyond-buffer state is cleared here; kLatencyWithinBuffer is left to toggleTest
    // when the test stops.
    if (state_ == kLatencyBeyondBuffer) {
        if (host_) host_->clearInfo();
        state_ = kNothingToReport;
    }
    if (withDevice && connected()) host_->device()->resetLatencyTest();
    latencyDisplay->clear();
    latencyDisplay->setUsbBuffer(usbBufferMs());
    readOnlyCurrentLatency->setText(placeholderText());
    readOnlyMaxLatency->setText(placeholderText());
}

void DiagnosticsTab::toggleTest() {
    // Disconnected, the flag does not change and only the button text is rewritten.
    if (connected()) {
        if (testRunning_) {
            host_->device()->stopLatencyTest();
            testRunning_ = false;
            // Stopping blanks the current latency but keeps the maximum, and returns only the
            // within-buffer state to nothing to report; a beyond-buffer state stays.
            readOnlyCurrentLatency->setText(placeholderText());
            if (state_ == kLatencyWithinBuffer) {
                state_ = kNothingToReport;
                updateStateMessage();
            }
        } else {
            latencyDisplay->setUsbBuffer(usbBufferMs());
            host_->device()->startLatencyTest();
            testRunning_ = true;
        }
    }
    buttonStartTest->setText(testRunning_ ? u"Stop" : u"Start");
}

void DiagnosticsTab::onSettingsChanged(bool keepCounters) {
    if (!connected()) {
        latencyDisplay->setUsbBuffer(0);
        return;
    }
    // kSettingsReset is 15, the four counter bits without the rearm bit; keepCounters true, as on
    // the panel's first status poll, skips it.
    if (!keepCounters) resetCounters(kSettingsReset);
    resetLatency(true);
    latencyDisplay->setUsbBuffer(usbBufferMs());
}
