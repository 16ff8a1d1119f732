// A popup menu drawn by us on X: override-redirect windows, one for the menu and one for each
// submenu opened from it, that hold the pointer and keyboard while open. The event thread hands
// it the server's events; the menu loop asks it for the outcome.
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
        HMENU submenu = nullptr;
        std::u16string label;
        std::u16string accelerator;
        char16_t mnemonic = 0;
        bool separator = false;
        bool greyed = false;
        bool checked = false;
        int top = 0;
        int height = 0;
    };
    // One open menu: the first, or a submenu beside the item of the level before it.
    struct Level {
        HMENU menu = nullptr;
        std::vector<Item> items;
        Window window = 0;
        RECT place{};  // on the screen
        int hot = -1;
    };

    X11PopupMenu(X11Backend& backend, const PopupMenuRequest& request);
    ~X11PopupMenu() override;
    std::optional<UINT> poll() override;
    int neighbourStep() const override;
    std::optional<POINT> dismissingClick() const override;

    // With the backend's lock held.
    void handleLocked(const XEvent& event) override;

private:
    void openLevelLocked(HMENU menu, POINT at, int besideLeft);
    void closeLevelsAfterLocked(std::size_t keep);
    void drawLocked(const Level& level);
    void pointerAtLocked(POINT screen, bool released);
    void keyLocked(const XKeyEvent& event);
    void activateLocked(std::size_t level, int index, bool fromKeyboard);
    void dismissLocked(int step, std::optional<POINT> click);

    X11Backend& backend_;
    const bool fromMenuBar_;
    std::vector<Level> levels_;
    std::optional<UINT> result_;  // these three guarded by the backend's lock
    int step_ = 0;
    std::optional<POINT> click_;
};

}  // namespace hv::win32::x11display
