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

    auto row1 = boost::make_shared<Bar>();
    row1->init(kLeftToRight, nullptr).fitSizeToChildren();
    addChild(row1, u"barDiagnostics1");

    barErrorDetection = createHeadline(u"Drop-Out Detection", u"labelHeadlineErrorDetection");
    row1->addChild(barErrorDetection, u"barErrorDetection");
    barErrorDetection->addChild(createValueRow(readOnlyIOErrors, u"readOnlyIOErrors", u"USB I/O Errors"),
                                u"barErrorDetectionRow1");
    readOnlyIOErrors->helpId = 19;
    barErrorDetection->addChild(createValueRow(readOnlyUnderruns, u"readOnlyUnderruns", u"Buffer Underruns"),
                                u"barErrorDetectionRow2");
    readOnlyUnderruns->helpId = 20;
    barErrorDetection->addChild(createButtonRow(buttonResetDetection, u"buttonResetDetection", u"", u""),
                                u"barErrorDetectionRow3");
    buttonResetDetection->setText(u"Reset");
    buttonResetDetection->helpId = 21;
    onClick(*buttonResetDetection, [this] { resetCounters(kDropoutReset); });

    barConnectionMonitor = createHeadline(u"Connection Monitor", u"labelHeadlineConnectionMonitor");
    row1->addChild(barConnectionMonitor, u"barConnectionMonitor");
    barConnectionMonitor->addChild(
        createValueRow(readOnlyNumClients, u"readOnlyNumClients", u"Number of Clients"),
        u"barConnectionMonitorRow1");
    readOnlyNumClients->helpId = 22;
    barConnectionMonitor->addChild(
        createValueRow(readOnlyUSBConnErrors, u"readOnlyUSBConnErrors", u"USB Data Errors"),
        u"barConnectionMonitorRow2");
    readOnlyUSBConnErrors->helpId = 23;
    barConnectionMonitor->addChild(createButtonRow(buttonResetMonitor, u"buttonResetMonitor", u"Reset", u""),
                                   u"barConnectionMonitorRow3");
    buttonResetMonitor->helpId = 24;
    onClick(*buttonResetMonitor, [this] { resetCounters(kMonitorReset); });

    auto row2 = boost::make_shared<Bar>();
    row2->init(kLeftToRight, nullptr).fitSizeToChildren();
    addChild(row2, u"barDiagnostics2");

    barSystemPerformance = createHeadline(u"System Performance Test", u"labelHeadlineSystemPerformance");
    barSystemPerformance->setAttribute("isBlankedOut", u"false");
    row2->addChild(barSystemPerformance, u"barSystemPerformance");
    barSystemPerformance->addChild(
        createValueRow(readOnlyCurrentLatency, u"readOnlyCurrentLatency", u"Current Latency"),
        u"barSystemPerformanceRow1");
    readOnlyCurrentLatency->helpId = 25;
    barSystemPerformance->addChild(
        createValueRow(readOnlyMaxLatency, u"readOnlyMaxLatency", u"Maximum Latency"),
        u"barSystemPerformanceRow2");
    readOnlyMaxLatency->helpId = 26;

    auto testRow = boost::make_shared<Bar>();
    testRow->init(kLeftToRight, nullptr);
    barSystemPerformance->addChild(testRow, u"barSystemPerformanceRow3");
    auto testButtons = boost::make_shared<Bar>();
    testButtons->init(kTopToBottom, nullptr).fitSizeToChildren();
    testRow->addChild(testButtons, u"barSystemPerformanceRow3L");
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

    latencyContainer = boost::make_shared<Bar>();
    latencyContainer->init(kRightToLeft, "LatencyDisplay");
    latencyContainer->setAttribute("background", u"a");
    latencyDisplay = boost::make_shared<LatencyDisplay>();
    latencyDisplay->init(kTopToBottom, nullptr);
    latencyDisplay->helpId = 29;
    latencyContainer->addChild(latencyDisplay, u"barLatencyDisplay");
    latencyContainer->setFlexibleIndex(0);
    latencyDisplay->setRange(kGraphRange);
    latencyDisplay->setThresholds(kGraphAmber, kGraphRed);
    testRow->addChild(latencyContainer, u"barLatencyDisplay");
    latencyContainer->orientation = kLeftToRight;
    testRow->setFlexibleIndex(1);

    barInformation = createHeadline(u"Information", u"labelHeadlineInformation");
    row2->addChild(barInformation, u"barInformation");
    informationHeadline_ = barInformation->getChild(0);
    informationRow1_ = createValueRow(readOnlyVDriver, u"readOnlyVDriver", u"Driver Version");
    barInformation->addChild(informationRow1_, u"barInformationRow1");
    readOnlyVDriver->helpId = 30;
    informationRow2_ = createValueRow(readOnlyVFirmware, u"readOnlyVFirmware", u"Firmware Version");
    barInformation->addChild(informationRow2_, u"barInformationRow2");
    readOnlyVFirmware->helpId = 31;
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
    onClick(*buttonTroubleshooting, [this] {
        if (host_) host_->openTroubleshootingGuide();
    });
    if (!connected()) return;
    host_->readStatus();
    watch_.takeBaselines(host_->statusCache());
}

void DiagnosticsTab::setConnected(bool on) {
    if (barErrorDetection->isEffectivelyEnabled() == on) return;
    for (const HV::GWD::Widget::Ptr& widget :
         {HV::GWD::Widget::Ptr(barErrorDetection), HV::GWD::Widget::Ptr(barConnectionMonitor),
          HV::GWD::Widget::Ptr(barSystemPerformance), informationHeadline_, informationRow1_,
          informationRow2_, HV::GWD::Widget::Ptr(latencyDisplay)})
        widget->setEnabled(on);
    refresh();
    if (on && connected()) resetLatency(false);
}

void DiagnosticsTab::tick() {
    if (connected()) refresh();
}

void DiagnosticsTab::onShow() {
    if (!connected()) return;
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
    host_->readStatus();
    const DeviceStatus& status = host_->statusCache();
    readOnlyIOErrors->setText(decimalText(status.inputUsbErrors + status.outputUsbErrors));
    readOnlyNumClients->setText(decimalText(status.clientCount));
    readOnlyUnderruns->setText(decimalText(status.outputUnderruns));
    readOnlyUSBConnErrors->setText(decimalText(status.inputDataErrors));
    watch_.observe(status);

    detectDropouts();
    pollLatency();
    updateStateMessage();

    AudioInterfaceDevice& device = *host_->device();
    std::u16string driverVersion;
    readOnlyVDriver->setText(device.driverVersionString(driverVersion) ? driverVersion : placeholderText());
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
    if (!read || !reading.running) {
        toggleTest();
        return;
    }
    if (reading.count == 0) return;
    latencyDisplay->addSample(reading.newestMaxMicroseconds);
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
    if (!connected() || !hasFlags(HV::GWD::WidgetFlag::kDisplayed)) return;
    const InfoMessage message = diagnosticMessage(state_, usbBufferMs());
    host_->showInfo(message.level, message.id, false);
}

void DiagnosticsTab::resetCounters(std::uint32_t mask) {
    if (!connected()) return;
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
    if (clearsState) {
        host_->clearInfo();
        state_ = kNothingToReport;
        refresh();
    }
}

void DiagnosticsTab::resetLatency(bool withDevice) {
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
    if (connected()) {
        if (testRunning_) {
            host_->device()->stopLatencyTest();
            testRunning_ = false;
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
    if (!keepCounters) resetCounters(kSettingsReset);
    resetLatency(true);
    latencyDisplay->setUsbBuffer(usbBufferMs());
}
