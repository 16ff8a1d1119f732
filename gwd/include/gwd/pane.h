// The hub of one widget tree: owns the root, keeps the popup layer, runs the update passes,
// routes mouse, key and drag events to widgets and runs the widget timers. Widget pointers it
// keeps are plain; every widget tells its pane when it leaves or dies (forgetWidget).
#pragma once

#include <gwd/widget.h>

#include <uia/events.h>

#include <gp/point.h>
#include <gp/rect.h>
#include <gp/region.h>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace HV::UIA {
class WindowBase;
}

namespace HV::GWD {

class Canvas;
class HelpManager;
class StyleSheet;

class Pane {
public:
    using MouseFilter = boost::function<bool(Widget*, unsigned, UIA::MouseEventData*)>;

    enum eUpdate : std::uint32_t { kRepaint = 1, kLayout = 2 };
    enum eDrawMode : int { kDrawRoot = 1, kDrawPopups = 2, kDrawAll = 3 };

    Pane();
    virtual ~Pane();
    Pane(const Pane&) = delete;
    Pane& operator=(const Pane&) = delete;

    // --- virtual operations ---
    virtual GP::Rect getBounds() const { return GP::Rect{0, 0, size_.width, size_.height}; }
    virtual void requestRootUpdate();
    virtual GP::Point mapToScreen(const GP::Point& point) const;
    virtual GP::Point mapToWindow(const GP::Point& point) const { return point; }
    virtual void fullUpdate();
    virtual UIA::WindowBase* window() const = 0;
    virtual void addPopup(Widget* widget);
    virtual void removePopup(Widget* widget);
    virtual bool handleKey(std::uint32_t code, const UIA::KeyEventData& data);

    // --- tree ---
    void setRootWidget(const Widget::Ptr& root, const std::u16string& name);
    Widget::Ptr getRootWidget() const { return root_; }
    const WidgetSize& size() const { return size_; }
    void setSize(const WidgetSize& size);
    void closePopups();
    const std::vector<Widget::Ptr>& popups() const { return popups_; }

    // --- update and painting ---
    std::uint32_t update(const GP::Rect& clip, GP::Region& dirty);
    void layout(GP::Region& dirty);
    void draw(Canvas& canvas, const GP::Region& dirty, int mode);
    void tickTimers();
    void requestRepaint() { updateWord_.fetch_or(kRepaint); }
    void requestLayout() { updateWord_.exchange(kRepaint | kLayout); }
    std::uint32_t updateWord() const { return updateWord_.load(); }

    // --- events ---
    bool dispatchEvent(std::uint32_t code, void* data);
    Widget::Ptr widgetAt(const GP::Point& point) const;
    void startCapture(Widget* widget, std::uint32_t code, const UIA::MouseEventData& data);
    void setMouseFilter(const MouseFilter& filter, Widget* owner);

    void setFocus(Widget* widget);
    void setInputWidget(Widget* widget);
    void setHoverWidget(Widget* widget);
    void setCapture(Widget* widget);
    void clearFocus();
    Widget* getFocusWidget() const { return focusWidget_; }
    Widget* hoverWidget() const { return hoverWidget_; }
    Widget* enteredWidget() const { return enteredWidget_; }
    Widget* captureWidget() const { return captureWidget_; }
    Widget* inputWidget() const { return inputWidget_; }
    Widget* previousFocus() const { return previousFocus_; }
    // The pointer is over this widget now: it becomes the hover widget and gets the enter code.
    void trackPointer(Widget* widget, int modifiers);
    bool isButtonDown(int button) const { return button >= 0 && button < 5 && buttons_[button] != 0; }
    // The pointer position of the last mouse event, in pane coordinates.
    const GP::Point& lastPointer() const { return lastPointer_; }

    // --- timers, settings, style ---
    void setTimer(Widget* widget, int ticks);
    // The remaining ticks of a widget's timer entry, -1 without one.
    int timerCount(const Widget* widget) const;
    int getSetting(int index) const { return index >= 0 && index < 5 ? settings_[index] : 0; }
    StyleSheet* getStyleSheet() const;
    void setStyleSheet(const char* name);
    void setHelpManager(HelpManager* manager) { helpManager_ = manager; }

    // A widget leaves the pane (detached, removed or destroyed): every pointer to it goes.
    void forgetWidget(Widget* widget);

private:
    void routeMouse(std::uint32_t code, UIA::MouseEventData& data);
    void press(Widget* hit, const UIA::MouseEventData& data);
    void release(Widget* hit, const UIA::MouseEventData& data);
    void sendMouse(Widget* target, std::uint32_t code, const UIA::MouseEventData& data);
    void pointerLeft(int modifiers);
    void routeWheel(const UIA::WheelEventData& data);
    bool dispatchDragOver(void* data);
    bool handleText(std::uint32_t code, void* data);
    void leavePane(Widget& subtreeRoot);
    // Clears the pane pointer of a subtree without telling anyone: the pane is going away.
    static void leavePaneQuietly(Widget& subtreeRoot);

    WidgetSize size_{};
    Widget::Ptr root_;
    std::vector<Widget::Ptr> popups_;
    Widget* hoverWidget_ = nullptr;
    Widget* enteredWidget_ = nullptr;
    Widget* captureWidget_ = nullptr;
    bool doubleClicked_ = false;
    Widget* focusWidget_ = nullptr;
    Widget* previousFocus_ = nullptr;
    Widget* inputWidget_ = nullptr;
    std::atomic<std::uint32_t> updateWord_{0};
    std::array<std::uint8_t, 5> buttons_{};
    GP::Point lastPointer_{};
    std::map<Widget*, int> timers_;
    int timerDepth_ = 0;
    // Shared so that a filter erasing itself during its own call stays alive until it returns.
    std::shared_ptr<MouseFilter> mouseFilter_;
    Widget* mouseFilterOwner_ = nullptr;
    HelpManager* helpManager_ = nullptr;
    std::array<std::int32_t, 5> settings_{5, 1, 5, 10, 5};
};

}  // namespace HV::GWD
