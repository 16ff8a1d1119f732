// A modal dialog: a window object run from an in-memory template with the system's modal loop.
// Escape and the close box end it unless the flags say otherwise. UI thread only.
#pragma once

#include <uia/window_base.h>
#include <uia/window_descriptor.h>

#include <cstdint>

namespace HV::UIA {

class Dialog : public WindowBase {
public:
    // Flag bits: the close box ends the dialog; Escape (the cancel command) ends it.
    enum : std::uint32_t { kMayClose = 0x01, kEscapeEnds = 0x02 };

    Dialog() = default;
    ~Dialog() override;

    // Runs the dialog with a new implementation until it ends; true when the modal loop ran,
    // false when nothing could be shown. With autoDelete the object is gone when it answers true.
    bool runModal(const WindowDescriptor& descriptor);

    // The close query and the cancel command answered with the flags.
    bool handleEvent(std::uint32_t code, void* data, std::uintptr_t extra) override;

    std::uint32_t dialogFlags() const { return dialogFlags_; }
    void setDialogFlags(std::uint32_t flags) { dialogFlags_ = flags; }

private:
    std::uint32_t dialogFlags_ = kMayClose | kEscapeEnds;
};

}  // namespace HV::UIA
