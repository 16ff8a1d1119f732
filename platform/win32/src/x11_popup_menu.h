// A popup menu drawn by us on X: an override-redirect window with the menu's items that holds
// the pointer and keyboard while open. The event thread hands it the server's events; the menu
// loop asks it for the outcome.
#pragma once

#include "x11_backend.h"
#include "x11_menu_font.h"

#include <win32/internal/popup_menu.h>

#include <optional>
#include <string>
#include <vector>

namespace hv::win32::x11display {

class X11PopupMenu final : public PopupMenuSession, public XEventSink {
public:
    struct Item {
        UINT id = 0;
        std::u16string text;
        bool separator = false;
        bool greyed = false;
        bool checked = false;
        int top = 0;
        int height = 0;
    };

    X11PopupMenu(X11Backend& backend, const PopupMenuRequest& request);
    ~X11PopupMenu() override;
    std::optional<UINT> poll() override;

    // With the backend's lock held.
    void handleLocked(const XEvent& event) override;

private:
    void drawLocked();
    int itemAt(int y) const;
    void moveHot(int step);
    void chooseLocked(int index);

    X11Backend& backend_;
    std::vector<Item> items_;
    MenuFont font_;
    Window window_ = 0;
    int width_ = 0;
    int height_ = 0;
    int hot_ = -1;
    std::optional<UINT> result_;  // guarded by the backend's lock
};

}  // namespace hv::win32::x11display
