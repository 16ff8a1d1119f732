// The driver's settings dialog: the control panel's widget tree in a modal dialog inside the
// host's process, run on the host thread that asked for it. It exists only while it runs.
#pragma once

#include <gwd/dialog.h>

#include <control_panel.h>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>

class AudioInterfaceDevice;

class ASIOConfigDialog : public HV::GWD::Dialog {
public:
    static constexpr char16_t kTitle[] = u"Korvane Velmo";
    static constexpr char16_t kRootName[] = u"RootPanel";
    // The descriptor's style: a system menu with the close box.
    static constexpr std::uint32_t kSystemMenuStyle = 0x10;

    // The device belongs to the driver object, which outlives the dialog.
    explicit ASIOConfigDialog(AudioInterfaceDevice* device);
    ~ASIOConfigDialog() override;

    // Builds the panel, sizes the dialog to it and runs it until it is closed; false when it could
    // not open (no display to show it on).
    bool run();
    boost::shared_ptr<ControlPanel> createRootPanel();

    bool handleEvent(std::uint32_t code, void* data, std::uintptr_t extra) override {
        return onEvent(code, data, extra);
    }
    // The base dialog's handling first; once the dialog exists the panel shows its first tab, and
    // as it goes an unsaved edit of the startup configuration is put back.
    bool onEvent(std::uint32_t code, void* data, std::uintptr_t extra);

    const boost::shared_ptr<ControlPanel>& rootPanel() const { return rootPanel_; }

private:
    AudioInterfaceDevice* device_;
    boost::shared_ptr<ControlPanel> rootPanel_;
};
