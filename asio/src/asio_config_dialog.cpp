#include "asio_config_dialog.h"

#include <hwa/audio_interface_device.h>
#include <uia/events.h>

ASIOConfigDialog::ASIOConfigDialog(AudioInterfaceDevice* device) : device_(device) {}

ASIOConfigDialog::~ASIOConfigDialog() {
    // The panel goes before the window that hosts it.
    setRootWidget(nullptr, u"");
    rootPanel_.reset();
}

boost::shared_ptr<ControlPanel> ASIOConfigDialog::createRootPanel() {
    rootPanel_ = boost::make_shared<ControlPanel>(this, device_);
    setRootWidget(rootPanel_, kRootName);
    return rootPanel_;
}

bool ASIOConfigDialog::run() {
    if (!device_) return false;
    device_->refreshBufferConfig();
    boost::shared_ptr<ControlPanel> panel = createRootPanel();

    HV::UIA::WindowDescriptor descriptor;
    descriptor.setTitle(kTitle);
    descriptor.rect = HV::GP::Rect{0, 0, panel->size().width, panel->size().height};
    descriptor.flags |= HV::UIA::WindowDescriptor::kSizeGiven | HV::UIA::WindowDescriptor::kClientSize;
    descriptor.flags &= ~HV::UIA::WindowDescriptor::kColourGiven;
    descriptor.style |= kSystemMenuStyle;
    descriptor.parent = nullptr;

    panel->initialize();
    return create(descriptor);
}

bool ASIOConfigDialog::onEvent(std::uint32_t code, void* data, std::uintptr_t extra) {
    const bool handled = HV::GWD::Dialog::handleEvent(code, data, extra);
    if (code == HV::UIA::Event::kWindowCreated && rootPanel_)
        rootPanel_->showTab(ControlPanel::kAudioSettingsTab);
    // However the dialog ends (close box, Escape, the host), an unsaved edit of the startup
    // configuration goes back as the program's window puts it back: only SAVE stores one.
    if (code == HV::UIA::Event::kWindowDestroyed && rootPanel_) rootPanel_->cancelPendingStartupEdit();
    return handled;
}
