/*
 * Holds the help texts keyed by id and shows one in a tooltip label beside a widget. show sets the
 * label's text, breaks it into lines when a right limit is known, places the label and starts a
 * wait. tick counts timer expiries and displays the label once the count reaches delayTicks. hide
 * ends the wait and hides the label. pending and currentWidget are shared across these calls, and
 * show does nothing until setTooltip has given it a label or while enabled is false.
 */
#include "tooltip_help_manager.h"

#include <gwd/text_wrapping.h>
#include <gwd/widget_flags.h>

#include <algorithm>

namespace {

// One row of the constant table that the constructor loads.
struct HelpText {
    std::int32_t id;
    const char16_t* text;
};

// Ids 16 to 18 have no text of their own but count as present.
constexpr HelpText kHelpTexts[] = {
    {1, u"Sample Rate: Sets the sampling rate affecting all audio applications."},
    {2, u"Process Buffer: Selects the ASIO buffer size in samples."},
    {3,
     u"USB Buffer: Selects the computer's internal USB buffer size in ms. This setting also affects WDM or "
     u"WASAPI streaming."},
    {4, u"Processing State: Indicates the current streaming status of the interface."},
    {5, u"Output Latency: Displays the output latency of audio applications in milliseconds."},
    {6,
     u"Digital Sync Source: Sets the source for the digital master clock. The default value is "
     u"“internal”.\nWhen "
     u"you switch to ‘external’, the hardware device tries to establish a synchronization to an external "
     u"clock "
     u"at digital inputs 5|6."},
    {7,
     u"Monitor Status: Controls the direct monitoring functionality, which lets you audition the input "
     u"signal "
     u"(1|2) at the selected output channels without latency."},
    {8,
     u"Monitor Channels: Sets the output channels on which the monitor signal can be auditioned.\nThis "
     u"settings "
     u"can also be altered from the hardware device by holding the ‘on’ button in the monitor section for "
     u"longer than 1 second."},
    {9,
     u"Info panel: Displays information in regards to the interface connection status, channel setup and "
     u"potential performance problems."},
    {10, u"Current Configuration: Sets the current (temporary) configuration of the interface."},
    {11,
     u"Startup Configuration: Sets the startup configuration of the interface used when no computer is "
     u"connected."},
    {12,
     u"Direct Thru: Hardwires input signal of this channel directly to the corresponding output and mutes "
     u"the "
     u"software output on this channel."},
    {13,
     u"Multicore Cable Connection: Check this option, if you have connected your turntable to the mixer and "
     u"this "
     u"channel of the audio interface using HV's Multicore cable."},
    {14, u"Phono Input Sensitivity: Select this option if a turntable is connected to this channel."},
    {15, u"Line Input sensitivity: Select this option if a CD player is connected to this channel."},
    {16, u""},
    {17, u""},
    {18, u""},
    {19,
     u"USB I/O Errors: Counts errors, which occurred on the windows USB sub system level. Main reason for "
     u"these "
     u"errors is system overload."},
    {20,
     u"ASIO Buffer Underruns: Counter is increased when the system was not able to process the audio buffer "
     u"early enough.\nMain reason for these errors is high CPU load in the ASIO application or too many "
     u"ongoing "
     u"background tasks."},
    {21, u"Reset: Resets the error counters for USB I/O and ASIO buffer underruns."},
    {22, u"Number of Clients: Displays the number of driver clients connected to the interface."},
    {23,
     u"USB Data errors: Counts errors, which occurred on the USB connection. Inferior or long cables as well "
     u"as "
     u"irradiation can be the source of connection errors on the USB bus."},
    {24, u"Reset: Resets the error counter for USB connection errors."},
    {25, u"Current Latency: Shows the maximum DPC latency detected in the last measuring cycle."},
    {26,
     u"Maximum Latency: Shows highest DPC latency detected since the last reset respectively performance "
     u"test "
     u"start."},
    {27, u"Reset: Resets all measured values."},
    {28,
     u"Start / Stop: Starts and stops the system performance test. Note the performance test should only run "
     u"temporarily as it affects the performance of your system."},
    {29,
     u"Latency Graph: Shows the latency progression over time. Each bar represents the maximum latency "
     u"measured "
     u"in the corresponding second."},
    {30, u"Driver Version: Indicates the currently installed driver version."},
    {31, u"Firmware Version: Indicates the currently installed device firmware version."},
    {32,
     u"Troubleshooting Guide: Opens a PDF providing further information on how to setup and optimize the "
     u"settings of the sound card."},
};

}  // namespace

// setText assigns by id, so ids 16 to 18 become present keys with empty texts, and a repeated id
// would replace the earlier text.
HelpManager::HelpManager() {
    for (const HelpText& entry : kHelpTexts) setText(entry.id, entry.text);
}

HelpManager::~HelpManager() {
    tooltip.reset();
}

void HelpManager::show(HV::GWD::Widget* widget, const std::u16string& text) {
    // A label already displayed is left as it is, so it stays on screen until the next hide.
    if (!enabled || !tooltip) return;
    // Moving within the widget whose tooltip waits does not restart the wait.
    if (pending && widget != currentWidget) pending = false;
    // While the same widget's tooltip is waiting, its text, place and tick count stay unchanged; a
    // different widget cleared pending above and starts over.
    if (pending) return;

    currentWidget = widget;
    tooltip->setText(text);
    const HV::GWD::Margins& margin = tooltip->outerMargin();
    // Runs before the label's size is read below, so placement uses the text as it was possibly
    // rewrapped.
    fitWidth(text, margin);

    const HV::GP::Point topLeft = widget->mapToPane(HV::GP::Point{0, 0});
    const HV::GWD::WidgetSize& size = widget->size();
    const HV::GWD::WidgetSize& label = tooltip->size();
    // Example with a widget at (40, 100) of 80x20, a 60x20 label, left margin 3 and bottom margin
    // 6: x = 40 + 60 + 3 = 103 and y = 100 - 20 - 6 = 74. The room test gives 74 - 4 - 20 = 50,
    // which is not below 0, so the label stays above.
    std::int32_t x = topLeft.x + size.width * 3 / 4 + margin.left;
    std::int32_t y = topLeft.y - label.height - margin.bottom;
    // Room above is judged with the label's height counted twice, and the place below starts
    // from the widget's own position mapped once more; both kept as the panel has always placed
    // its tooltips.
    if (y - margin.top - label.height < 0)
        y = widget->mapToPane(widget->position()).y + size.height + margin.bottom;
    // Inside the window once it has its size: shifted left, then down or up, as far as needed.
    if (rightLimit > 0 && x + label.width + margin.right > rightLimit)
        x -= x + label.width + margin.right - rightLimit;
    // Example with rightLimit 150 and the widget at x = 100: x = 163, and 163 + 60 + 5 = 228
    // passes 150, so x drops by 78 to 85. The floor then keeps the label at least its left margin
    // from the window's edge.
    x = std::max(x, margin.left);
    // As on the right, a bottom limit of 0 means no window size yet, so no shift; the floor below
    // keeps y from going above the window.
    if (bottomLimit > 0 && y + label.height + margin.bottom > bottomLimit)
        y = bottomLimit - label.height - margin.bottom;
    y = std::max(y, 0);
    tooltip->setPosition(HV::GP::Point{x, y});
    // The label is only placed here and stays hidden until tick ends the wait.
    pending = true;
    tickCount = 0;
}

// Does nothing when there is no limit yet or the label already fits. Otherwise the label's inner
// margins are taken off the room as well, and without a font the text stays unbroken.
void HelpManager::fitWidth(const std::u16string& text, const HV::GWD::Margins& margin) {
    const std::int32_t room = rightLimit - margin.left - margin.right;
    if (rightLimit <= 0 || tooltip->size().width <= room) return;
    const HV::UIA::Font* font = tooltip->textFont();
    const HV::GWD::Margins& inside = tooltip->margin();
    if (font) tooltip->setText(HV::GWD::wrapText(text, *font, room - inside.left - inside.right));
}

// Each call counts one tick. With delayTicks 0 or 1, the first tick after show displays the label.
// Clearing pending makes later ticks do nothing.
void HelpManager::tick() {
    if (!pending) return;
    if (++tickCount < delayTicks) return;
    tooltip->setEnabled(true);
    tooltip->setDisplayed(true);
    pending = false;
}

// Works even when enabled is false, so a label shown before switching off can still be hidden.
// Clearing currentWidget means the next show for the same widget starts a new wait.
void HelpManager::hide() {
    pending = false;
    if (tooltip && tooltip->hasFlags(HV::GWD::WidgetFlag::kDisplayed)) {
        tooltip->setEnabled(false);
        tooltip->setDisplayed(false);
    }
    currentWidget = nullptr;
}
