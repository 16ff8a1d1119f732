// The settings of one input pair on the Channel Setup tab: Direct Thru, the input sensitivity
// (Phono or Line, two switches acting as one radio pair) and, on devices that have it, the
// multicore cable. The panel only shows values and reports the user's changes through three
// callbacks; the tab talks to the device.
#pragma once

#include <gwd/bar.h>
#include <gwd/text_panel.h>

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <functional>

namespace HV::GWD {
class Switcher;
}

// One read of an input pair's settings.
struct ChannelValues {
    std::uint8_t lineSelected = 0;  // 1: Line, 0: Phono
    std::uint8_t directThru = 0;
    std::int32_t multicore = -1;  // -1: the device has no multicore feature
};

class ChannelSetupPanel : public HV::GWD::Bar {
public:
    ChannelSetupPanel();
    ~ChannelSetupPanel() override;

    const char16_t* getClass() const override { return u"ChannelSetupPanel"; }

    void setLocked(bool locked);
    void showValues(const ChannelValues& values);
    // Every switch to 0, without notifying.
    void clearSwitches();

    void onDirectThruSwitch();
    void onMulticoreSwitch();
    void onSensitivitySwitch(bool line);

    std::function<void(bool)> directThruChanged;
    std::function<void(bool)> multicoreChanged;
    std::function<void(bool)> sensitivityChanged;  // true: Line

    boost::shared_ptr<HV::GWD::Label> labelChannelSetupTitle, labelConnection;
    boost::shared_ptr<HV::GWD::Switcher> swDirectThru, swPhono, swLine, swMulticoreCable;
    boost::shared_ptr<HV::GWD::Bar> barRowConnection;
};
