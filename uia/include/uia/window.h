// The window classes programs and the widget library derive from: a child window inside a
// parent, and the program's standalone main window.
#pragma once

#include <uia/window_base.h>
#include <uia/window_descriptor.h>

namespace HV::UIA {

class Window : public WindowBase {};

// Needs a parent (kParentGiven); without a place and size it fills the parent's client area.
class ChildWindow : public Window {
public:
    void create(const WindowDescriptor& descriptor);
};

// Closes when the application allows the program to quit, and quits it when destroyed.
class MainWindow : public Window {
public:
    bool handleEvent(std::uint32_t code, void* data, std::uintptr_t extra) override;
};

// A top-level window that becomes the application's main window and takes its menu bar.
class StandaloneWindow : public MainWindow {
public:
    void create(const WindowDescriptor& descriptor);
};

}  // namespace HV::UIA
