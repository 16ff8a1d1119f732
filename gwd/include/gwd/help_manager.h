// The base of the tooltip manager: help texts by help id, shown for the widget under the pointer.
#pragma once

#include <gp/point.h>

#include <cstdint>
#include <map>
#include <string>

namespace HV::GWD {

class Widget;

class HelpManager {
public:
    virtual void reserved() {}
    virtual void show(Widget* widget, const std::u16string& text) = 0;
    virtual void hide() = 0;

    // The pane calls this on every free pointer move, with the point in pane coordinates.
    void pointerMoved(Widget* hovered, const GP::Point& point);

    std::map<std::int32_t, std::u16string> helpTexts;

protected:
    ~HelpManager() = default;
};

}  // namespace HV::GWD
