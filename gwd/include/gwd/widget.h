// The base of every element of a widget tree: parent, ordered children, id, style class,
// attributes, geometry, state flags and the pane that hosts the tree. Widgets live in shared
// pointers; a parent owns its children, a child refers to its parent weakly. Requests (repaint,
// layout, restyle) are posted into the widget's words and carried out by the pane's next tick.
#pragma once

#include <gwd/drag_drop.h>
#include <gwd/name_registry.h>
#include <gwd/paint_context.h>
#include <gwd/style_sheet.h>
#include <gwd/widget_flags.h>

#include <gwd/style_records.h>

#include <gp/point.h>
#include <gp/rect.h>
#include <gp/region.h>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/smart_ptr/enable_shared_from_raw.hpp>
#include <boost/weak_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace HV::UIA {
class Font;
class Picture;
}  // namespace HV::UIA

namespace HV::GWD {

class Canvas;
class Pane;
class StyleRule;
class StyleSheet;

struct WidgetSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const WidgetSize&, const WidgetSize&) = default;
};

struct Margins {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    friend bool operator==(const Margins&, const Margins&) = default;
};

struct WheelData {
    GP::Point point{};  // widget-relative
    int modifiers = 0;
    int notches = 0;  // positive towards the user
    int axis = 1;     // 1 vertical, 0 horizontal (Shift held)
};

// What an attribute selector may compare: the attribute is missing, a bool, or a text.
struct AttributeMissing {
    friend bool operator==(const AttributeMissing&, const AttributeMissing&) = default;
};
using AttributeValue = std::variant<AttributeMissing, bool, std::u16string>;

class Widget : public DragDropEventTarget, public DragDropSource, public boost::enable_shared_from_raw {
public:
    using Ptr = boost::shared_ptr<Widget>;

    // Orientations of the row and column arrangement.
    enum eOrientation : int { kLeftToRight = 1, kTopToBottom = 16, kBottomToTop = 256, kRightToLeft = 4096 };

    Widget();
    ~Widget() override;
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    // --- virtual operations ---
    virtual const char16_t* getClass() const = 0;
    virtual bool isDormant() const { return false; }
    virtual void onAttachChanged(bool) {}
    virtual void layoutChildren() {}
    virtual void onAttach(bool) {}
    virtual void paint(PaintContext&) {}
    virtual void onMouse(std::uint32_t, const UIA::MouseEventData&) {}
    virtual void onWheel(const WheelData& data, int unit);
    virtual bool onKey(std::uint32_t, const UIA::KeyEventData&) { return false; }
    virtual void onTimer() {}
    virtual void onInputChanged() {}
    virtual void applyStyle();
    virtual void onUpdated() {}
    virtual void setWidth(std::int32_t width);
    virtual void setHeight(std::int32_t height);
    virtual bool getRegion(GP::Region& out) const;
    virtual int getRepaintShape(GP::Region& out, std::uint32_t flags);

    // --- tree ---
    template <class T>
    T* addChild(const boost::shared_ptr<T>& child, const std::u16string& name) {
        adopt(child, name);
        return child.get();
    }
    bool removeChild(const Ptr& child) { return removeChild(child.get()); }
    bool removeChild(Widget* child);
    Ptr getParent() const { return parent_.lock(); }
    Ptr getChild(std::size_t index) const { return index < children_.size() ? children_[index] : Ptr(); }
    std::size_t childCount() const { return children_.size(); }
    const std::vector<Ptr>& children() const { return children_; }
    bool isDescendantOf(const Widget* ancestor) const;
    Ptr sharedFromThis() { return boost::shared_from_raw(this); }

    const std::u16string* getId() const { return id_; }
    const std::string* getStyle() const { return styleClass_; }
    void setStyleClass(const char* name);
    const std::u16string* getAttribute(const std::string& name) const;
    void setAttribute(const std::string& name, const std::u16string& value);

    // The seven states style selectors test, in the order of the state table.
    static constexpr int kStateCount = 7;
    static const char* stateName(int index);
    bool testState(int index) const;
    // Named getters attribute selectors may use in place of an attribute.
    static bool callAttributeGetter(const std::string& name, const Widget& widget, AttributeValue& out);
    // Bars and sliders say whether they lie horizontally; other widgets have no such attribute.
    virtual std::optional<bool> isHorizontal() const { return std::nullopt; }

    // --- state ---
    std::uint32_t flags() const { return flags_; }
    bool hasFlags(std::uint32_t mask) const { return (flags_ & mask) == mask; }
    bool isEffectivelyEnabled() const {
        return hasFlags(WidgetFlag::kEnabled | WidgetFlag::kAncestorsEnabled);
    }
    void setVisible(bool visible);
    void setDisplayed(bool displayed);
    void setEnabled(bool enabled);
    void setSelected(bool selected);
    void setFloating(bool on) { setFlag(WidgetFlag::kFloating, on); }
    void setHoverTracking(bool on);
    void setFocusable(bool on) { setFlag(WidgetFlag::kFocusable, on); }
    void setDeferredInvalidation(bool on) { setFlag(WidgetFlag::kDeferredInvalidation, on); }
    bool isOutOfFlow() const { return (flags_ & WidgetFlag::kFloating) != 0 || inPopupLayer_; }
    bool isInPopupLayer() const { return inPopupLayer_; }
    void setPopup(bool popup);
    void setTimer(int ticks);
    int pendingTimer() const { return pendingTimer_; }

    void focus();
    bool containsFocus() const;
    void releaseFocus();

    // --- geometry ---
    const GP::Point& position() const { return position_; }
    const GP::Point& absolutePosition() const { return absolutePosition_; }
    const GP::Point& contentOffset() const { return contentOffset_; }
    const WidgetSize& size() const { return size_; }
    const WidgetSize& minSize() const { return minSize_; }
    const WidgetSize& maxSize() const { return maxSize_; }
    const Margins& margin() const { return margin_; }
    const Margins& outerMargin() const { return outerMargin_; }
    const GP::Rect& clipRect() const { return clipRect_; }
    int zIndex() const { return zIndex_; }
    GP::Rect box() const;
    GP::Rect contentRect() const;
    void setPosition(const GP::Point& position);
    void setSize(const WidgetSize& size);
    void setMinSize(const WidgetSize& size);
    void setMaxSize(const WidgetSize& size);
    void setMargin(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    void setOuterMargin(const Margins& margins) { outerMargin_ = margins; }
    void setScrollOffset(const GP::Point& offset);
    void setZIndex(int zIndex);
    void raiseToTop();
    void arrangeChildren(int orientation, int spacing);
    GP::Point mapToPane(const GP::Point& point) const;

    // --- requests ---
    void requestUpdate(std::uint32_t mask);
    void invalidate();
    void relayout();
    void restyle();
    std::uint32_t repaintFlags() const { return repaintFlags_.load(); }
    bool isLayoutPending() const { return layoutPending_.load() != 0; }

    // --- style ---
    int getStyleLength(const char* name, int defaultValue, bool* found = nullptr) const;
    const UIA::Font* getStyleFont(const char* name, const UIA::Font* defaultValue,
                                  bool* found = nullptr) const;
    const UIA::Picture* getStylePicture(const char* name, const UIA::Picture* defaultValue,
                                        bool* found = nullptr) const;
    bool getStyleBool(const char* name, bool defaultValue, bool* found = nullptr) const;
    const StyleSheet::tPropertyValue* lookupStyle(const Widget& widget, const std::string* property) const;
    void findStyleRules(const std::string* property, std::vector<const StyleRule*>& out) const;
    void updateStyle() { applyStyle(); }

    // --- update and painting, driven by the pane ---
    void update(Pane& pane, const GP::Rect& parentClip, GP::Region& dirty);
    void collectRepaint(GP::Region& dirty);
    void draw(Canvas& canvas, const GP::Region& dirty);
    Ptr hitTest(const GP::Point& point);
    // Drag check, then onMouse; the pane sends every widget mouse code through here.
    void dispatchMouse(std::uint32_t code, const UIA::MouseEventData& data);

    Pane* pane() const { return pane_; }

    std::int32_t helpId = -1;
    std::map<std::string, std::u16string> attributes;
    boost::function<bool(const GP::Point&)> hitTestFunction;

protected:
    void setFlag(std::uint32_t mask, bool on) { flags_ = on ? flags_ | mask : flags_ & ~mask; }
    // The style length "name" into all four sides when given, then "name-left", "-right", "-top"
    // and "-bottom" each into its side.
    void readFourSided(const char* name, Margins& sides);
    std::uint32_t flags_ = WidgetFlag::kDefault;

private:
    friend class Pane;

    void adopt(const Ptr& child, const std::u16string& name);
    void eraseChildAt(std::size_t index);
    // Moves the widget's subtree (children first) and then the widget to a pane; null: leaves.
    void moveSubtreeToPane(Pane* pane);
    void moveToPane(Pane* pane);
    void markSubtreeStyleDirty();
    void dropSubtreeFromPaneSheet();
    void attach(Pane* pane, bool attached, bool fromParent);
    void computeBounds(const GP::Rect& parentClip, GP::Region* dirty);
    void sortZOrder();
    void clearRepaintOfSubtree();
    void paintPhase(Canvas& canvas, const GP::Region& dirty, int phase);
    void addOldBoxToParent();
    GP::Point contentOrigin() const;
    GP::Rect contentClip() const;
    const StyleSheet::tPropertyValue* styleValue(const char* name) const;

    const std::u16string* id_;
    boost::weak_ptr<Widget> parent_;
    std::vector<Ptr> children_;
    Pane* pane_ = nullptr;
    GP::Point position_{};
    GP::Point contentOffset_{};
    GP::Point absolutePosition_{};
    int zIndex_ = 0;
    std::vector<Ptr> zOrder_;
    WidgetSize size_{};
    WidgetSize minSize_{};
    WidgetSize maxSize_{};
    Margins margin_{};
    Margins outerMargin_{};
    GP::Rect clipRect_{};
    const std::string* styleClass_;
    int pendingTimer_ = 0;
    bool inPopupLayer_ = false;
    std::atomic<std::uint32_t> repaintFlags_{0};
    std::atomic<int> layoutPending_{0};
    GP::Region dirtyRegion_;
    GP::Region outlineRegion_;
};

}  // namespace HV::GWD
