// A pane with a widget window's back buffer and ticks but no window: the widget library's own
// work of a window without the display's.
#pragma once

#include <gwd/pane.h>
#include <gwd/widget_window_core.h>

namespace hvbench {

class HeadlessPane : public HV::GWD::Pane, public HV::GWD::WindowSurface {
public:
    HeadlessPane() : core(*this, *this) {}
    HV::UIA::WindowBase* window() const override { return nullptr; }
    void invalidateArea(const HV::GP::Region&) override {}
    bool surfaceVisible() const override { return true; }
    bool surfaceLayered() const override { return false; }
    bool surfaceTransparent() const override { return false; }
    void presentPicture(const HV::UIA::Picture&) override {}
    HV::GWD::WidgetWindowCore core;
};

}  // namespace hvbench
