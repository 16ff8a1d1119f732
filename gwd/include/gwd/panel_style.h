// The per-widget record of panel properties that the panel drawer paints from; the style-sheet
// manager caches one per widget, and each style application reads it again.
#pragma once

#include <memory>

namespace HV::GWD {

class Widget;

class PanelStyle {
public:
    virtual ~PanelStyle() = default;
    // Reads the widget's panel properties again.
    virtual void refresh(const Widget& widget);
};

// Makes the records of the style-sheet manager; the style-sheet engine installs its own.
using PanelStyleFactory = std::unique_ptr<PanelStyle> (*)();

}  // namespace HV::GWD
