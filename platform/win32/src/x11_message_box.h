// A message box drawn by us on X: the text, a row of buttons, the caption as the window's title.
// Tab and the arrows move between the buttons, Enter or Space presses the focused one, Escape or
// the window manager's close answers Cancel (OK for a box with only OK).
#pragma once

#include "x11_backend.h"
#include "x11_menu_font.h"

#include <string>
#include <vector>

namespace hv::win32::x11display {

class X11MessageBox final : public XEventSink {
public:
    X11MessageBox(X11Backend& backend, const std::u16string& text, const std::u16string& caption, HWND owner,
                  const std::vector<int>& buttons, int defaultButton);
    ~X11MessageBox() override;
    // Runs the calling thread's messages until the user answers.
    int run();
    void handleLocked(const XEvent& event) override;

private:
    void drawLocked();
    int buttonAt(int x, int y) const;
    int escapeAnswer() const;

    X11Backend& backend_;
    MenuFont font_;
    std::vector<std::u16string> lines_;
    std::vector<int> buttons_;
    int focus_ = 0;
    int width_ = 0;
    int height_ = 0;
    int buttonsTop_ = 0;
    int buttonsLeft_ = 0;
    Window window_ = 0;
    int answer_ = 0;  // guarded by the backend's lock
};

}  // namespace hv::win32::x11display
