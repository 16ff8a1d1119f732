// A modal dialog showing a widget tree: the tree lives in a child window that fills the dialog's
// client area and follows its size.
#pragma once

#include <gwd/window.h>

#include <uia/dialog.h>
#include <uia/window.h>
#include <uia/window_descriptor.h>

#include <string>

namespace HV::GWD {

class Dialog : public UIA::Dialog {
public:
    // Width and height of a dialog whose root widget measures 0.
    static constexpr int kDefaultWidth = 400;
    static constexpr int kDefaultHeight = 100;

    // Runs the dialog until it ends; false when it could not be shown. Without a size in the
    // descriptor the dialog takes the root widget's size.
    bool create(const UIA::WindowDescriptor& descriptor);
    void setRootWidget(const Widget::Ptr& root, const std::u16string& name) {
        window.setRootWidget(root, name);
    }
    // Restyles and repaints the whole tree now.
    virtual void refresh();

    bool handleEvent(std::uint32_t code, void* data, std::uintptr_t extra) override;

    Window<UIA::ChildWindow> window;

private:
    void createChildWindow();
    void followClientSize();
};

}  // namespace HV::GWD
