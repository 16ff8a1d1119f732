// The Diagnostics tab: the driver's error counters and client count, drop-out detection from how
// fast the counters grow, the system performance (DPC latency) test with its graph, the driver and
// firmware versions and the troubleshooting guide. The panel refreshes it at every poll, shown or
// not; it posts its findings to the info bar only while it is shown.
#pragma once

#include "dropout_watch.h"
#include "latency_display.h"
#include "tab_host.h"

#include <gwd/bar.h>
#include <gwd/text_panel.h>

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace HV::GWD {
class Button;
}

class DiagnosticsTab : public HV::GWD::Bar {
public:
    // Bits of the driver's counter reset.
    enum eResetMask : std::uint32_t {
        kResetInputUsbErrors = 1,
        kResetOutputUsbErrors = 2,
        kResetInputDataErrors = 4,
        kResetUnderruns = 8,
        kRearmPanicRecovery = 0x100,
        kDropoutReset = kResetInputUsbErrors | kResetOutputUsbErrors | kResetUnderruns | kRearmPanicRecovery,
        kMonitorReset = kResetInputDataErrors | kRearmPanicRecovery,
        kSettingsReset = 15,
    };
    // The graph's factors, in microseconds per millisecond of USB buffer.
    static constexpr std::int64_t kGraphRange = 1500;
    static constexpr std::int64_t kGraphAmber = 500;
    static constexpr std::int64_t kGraphRed = 1000;

    DiagnosticsTab();
    ~DiagnosticsTab() override;

    const char16_t* getClass() const override { return u"DiagnosticsTab"; }

    void setHost(TabHost* host) { host_ = host; }

    void prepare();
    void setConnected(bool connected);
    void tick();
    void onShow();
    void refresh();
    // True keeps the counters (the panel's first status poll).
    void onSettingsChanged(bool keepCounters);

    void resetCounters(std::uint32_t mask);
    void resetLatency(bool withDevice);
    void toggleTest();

    int state() const { return state_; }
    bool testRunning() const { return testRunning_; }
    const DropoutWatch& watch() const { return watch_; }

    // The widgets a test or the style sheet looks at.
    boost::shared_ptr<HV::GWD::Label> readOnlyIOErrors, readOnlyUnderruns, readOnlyNumClients,
        readOnlyUSBConnErrors, readOnlyCurrentLatency, readOnlyMaxLatency, readOnlyVDriver, readOnlyVFirmware;
    boost::shared_ptr<HV::GWD::Button> buttonResetDetection, buttonResetMonitor, buttonResetTest,
        buttonStartTest, buttonTroubleshooting;
    boost::shared_ptr<HV::GWD::Bar> barErrorDetection, barConnectionMonitor, barSystemPerformance,
        barInformation, latencyContainer;
    boost::shared_ptr<LatencyDisplay> latencyDisplay;

private:
    // A read-only value row of a section: the member that gets its label, the names and help.
    struct ValueRow {
        boost::shared_ptr<HV::GWD::Label> DiagnosticsTab::*slot;
        const char16_t* name;
        const char16_t* label;
        std::int32_t helpId;
    };

    void build();
    boost::shared_ptr<HV::GWD::Bar> addSectionRow(const std::u16string& name);
    std::vector<boost::shared_ptr<HV::GWD::Bar>> addValueRows(HV::GWD::Bar& section,
                                                              const std::u16string& sectionName,
                                                              std::initializer_list<ValueRow> rows);
    void buildErrorDetection(HV::GWD::Bar& row);
    void buildConnectionMonitor(HV::GWD::Bar& row);
    void buildSystemPerformance(HV::GWD::Bar& row);
    void buildTestButtons(HV::GWD::Bar& testRow);
    void buildLatencyGraph(HV::GWD::Bar& testRow);
    void buildInformation(HV::GWD::Bar& row);
    void detectDropouts();
    void pollLatency();
    void updateStateMessage();
    void showPlaceholders();
    bool connected() const;
    std::uint32_t usbBufferMs() const;

    TabHost* host_ = nullptr;
    DropoutWatch watch_;
    int state_ = kNothingToReport;
    bool testRunning_ = false;
    HV::GWD::Widget::Ptr informationHeadline_, informationRow1_, informationRow2_;
};
