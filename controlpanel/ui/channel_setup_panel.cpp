/*
 * Builds the channel setup panel as one top-to-bottom column of headlines and switch rows. Each
 * switch's value change goes to a handler that forwards the new state through one of the panel's
 * three callbacks. The owner pushes device values in with showValues or resets them with
 * clearSwitches; both pass false to setValue, which, as clearSwitches' declaration says, does not
 * notify, so values from outside never come back as user changes. The connection headline and row
 * start hidden and appear only once showValues gets a multicore value other than -1.
 */
#include "channel_setup_panel.h"

#include <gwd/switcher.h>

#include <boost/make_shared.hpp>

using HV::GWD::Bar;
using HV::GWD::Label;
using HV::GWD::Switcher;

namespace {

boost::shared_ptr<Label> makeLabel(const std::u16string& text, const char* styleClass) {
    auto label = boost::make_shared<Label>();
    label->init(text, styleClass);
    return label;
}

// A switch and its label in a fitted row, both with the help id.
boost::shared_ptr<Bar> switchRow(boost::shared_ptr<Switcher>& slot, const std::u16string& switchName,
                                 const char* switchClass, const std::u16string& labelName,
                                 const std::u16string& labelText, std::int32_t helpId) {
    // The switch is created into the caller's slot, so the panel keeps its own handle to it while
    // the row owns it as a child.
    auto row = boost::make_shared<Bar>();
    row->init(Bar::kLeftToRight, nullptr).fitSizeToChildren();
    slot = boost::make_shared<Switcher>();
    slot->init(u"", 0, 2, switchClass);
    slot->helpId = helpId;
    row->addChild(slot, switchName);
    auto label = makeLabel(labelText, "ControlPanelLabel");
    label->helpId = helpId;
    row->addChild(label, labelName);
    return row;
}

}  // namespace

// Children are added in display order, so the order of these calls is the top-to-bottom order on
// screen.
ChannelSetupPanel::ChannelSetupPanel() {
    init(kTopToBottom, "ControlPanel");
    labelChannelSetupTitle = makeLabel(u"", "ChannelSetupTitle");
    addChild(labelChannelSetupTitle, u"labelChannelSetupTitle");
    addChild(makeLabel(u"Input Routing", "ControlPanelHeadline"), u"labelInputRouting");
    addChild(switchRow(swDirectThru, u"swDirectThru", "ControlPanelCheckbox", u"labelDirectThru",
                       u"Direct Thru", 12),
             u"barRowInputRouting");
    addChild(makeLabel(u"Input Sens", "ControlPanelHeadline"), u"labelInputSens");
    addChild(switchRow(swPhono, u"swPhono", "ControlPanelSwitch", u"labelPhono", u"Phono", 14),
             u"barRowPhono");
    addChild(switchRow(swLine, u"swLine", "ControlPanelSwitch", u"labelLine", u"Line", 15), u"barRowLine");
    labelConnection = makeLabel(u"Connection", "ControlPanelHeadline");
    // Hidden until showValues reports a device with the multicore feature.
    labelConnection->setVisible(false);
    addChild(labelConnection, u"labelConnection");
    barRowConnection = switchRow(swMulticoreCable, u"swMulticoreCable", "ControlPanelCheckbox",
                                 u"labelMulticoreCable", u"Multicore Cable", 13);
    barRowConnection->setVisible(false);
    addChild(barRowConnection, u"barRowConnection");

    // Connected only after every switch exists. The signal's int is ignored: each handler reads
    // the switch's value itself.
    swDirectThru->connectValueChanged([this](int) { onDirectThruSwitch(); });
    swMulticoreCable->connectValueChanged([this](int) { onMulticoreSwitch(); });
    swPhono->connectValueChanged([this](int) { onSensitivitySwitch(false); });
    swLine->connectValueChanged([this](int) { onSensitivitySwitch(true); });
}

ChannelSetupPanel::~ChannelSetupPanel() = default;

// All four switches are locked, the hidden multicore one too: the attribute is for the style
// sheet, and disabling blocks input.
void ChannelSetupPanel::setLocked(bool locked) {
    for (const auto& sw : {swDirectThru, swPhono, swLine, swMulticoreCable}) {
        sw->setAttribute("isLocked", locked ? u"true" : u"false");
        sw->setEnabled(!locked);
    }
}

// Only 1 counts as on. Example: multicore 0 shows the row with the switch off; multicore -1 hides
// it and leaves the switch as it was. lineSelected 1 sets Line on and Phono off; 0 does the
// reverse; any other value sets both off.
void ChannelSetupPanel::showValues(const ChannelValues& values) {
    swDirectThru->setValue(values.directThru == 1 ? 1 : 0, false);
    const bool multicore = values.multicore != -1;
    labelConnection->setVisible(multicore);
    barRowConnection->setVisible(multicore);
    if (multicore) swMulticoreCable->setValue(values.multicore == 1 ? 1 : 0, false);
    swPhono->setValue(values.lineSelected == 0 ? 1 : 0, false);
    swLine->setValue(values.lineSelected == 1 ? 1 : 0, false);
}

void ChannelSetupPanel::clearSwitches() {
    for (const auto& sw : {swDirectThru, swPhono, swLine, swMulticoreCable}) sw->setValue(0, false);
}

// Reads the switch after its change; nothing is reported when no callback is set.
void ChannelSetupPanel::onDirectThruSwitch() {
    if (directThruChanged) directThruChanged(swDirectThru->value == 1);
}

void ChannelSetupPanel::onMulticoreSwitch() {
    if (multicoreChanged) multicoreChanged(swMulticoreCable->value == 1);
}

// Makes the two switches act as a radio pair: clicking Phono leaves Phono on and Line off, even
// when the click turned Phono off. The callback gets the chosen input, true for Line.
void ChannelSetupPanel::onSensitivitySwitch(bool line) {
    swPhono->setValue(line ? 0 : 1, false);
    swLine->setValue(line ? 1 : 0, false);
    if (sensitivityChanged) sensitivityChanged(line);
}
