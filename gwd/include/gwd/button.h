// The push button: turns the pane's mouse codes, the Return key and its one timer into
// notifications. Its looks (pressed, hovered, selected, disabled) come from the style sheet
// through the widget states; the button itself only reports.
#pragma once

#include <gwd/text_panel.h>

#include <gp/point.h>
#include <uia/events.h>

#include <boost/function.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <string>

namespace HV::GWD {

class Button : public TextPanel<Button> {
public:
    struct tSignalData {
        // Mouse: the event's modifier bits; key: the key word with its key code cleared.
        std::int32_t modifiers = 0;
        // True for mouse events; for a key, false when the key repeats.
        bool byMouse = false;
        bool inDoubleClick = false;
    };

    // What the Return key emits.
    enum eKeyAction : std::int32_t { kKeyNothing = 0, kKeyClicked = 1, kKeyDoubleClicked = 2 };

    Button() = default;
    ~Button() override;

    const char16_t* getClass() const override { return u"Button"; }
    void onMouse(std::uint32_t code, const UIA::MouseEventData& data) override;
    bool onKey(std::uint32_t code, const UIA::KeyEventData& data) override;
    void onTimer() override;

    // The style class goes before the text, so the text is fitted under the class's style.
    Button& init(const std::u16string& text, const char* styleClass);

    void connectClicked(const boost::function<void(const tSignalData*)>& slot) { clicked.connect(slot); }
    void connectPressed(const boost::function<void(const tSignalData*, const GP::Point&)>& slot) {
        pressed.connect(slot);
    }
    void connectEntered(const boost::function<void()>& slot) { entered.connect(slot); }
    void connectHoverEnd(const boost::function<void()>& slot) { hoverEnd.connect(slot); }

    boost::signals2::signal<void(const tSignalData*, const GP::Point&)> pressed;
    boost::signals2::signal<void(const tSignalData*)> clicked;
    boost::signals2::signal<void(const tSignalData*)> doubleClicked;
    boost::signals2::signal<void()> entered;
    boost::signals2::signal<void(const UIA::MouseEventData*)> secondaryClicked;
    boost::signals2::signal<void()> autoRepeat;
    boost::signals2::signal<void()> hoverEnd;
    boost::signals2::signal<void()> left;
    boost::signals2::signal<void()> released;

    std::int32_t keyAction = kKeyNothing;
    // Ticks the pointer must rest on the button before hoverEnd; 0 or less: no wait.
    std::int32_t hoverDelay = 0;
    bool inDoubleClick = false;
    bool hoverPending = false;
    bool emitsDoubleClicked = false;

private:
    // Ends a running hover wait early, with its notification.
    void cutHoverWait();
    tSignalData press(const UIA::MouseEventData& data, bool secondOfDouble);
    int repeatSetting(int index) const;
};

}  // namespace HV::GWD
