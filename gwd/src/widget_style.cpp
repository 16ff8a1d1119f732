// Style access of a widget and the base style application.
#include <gwd/widget.h>

#include <gwd/pane.h>

#include <uia/picture.h>

#include "style_manager_access.h"

#include <cmath>
#include <string>

namespace HV::GWD {
namespace {

using Value = StyleSheet::tPropertyValue;

// A string value of "no" marks a property as explicitly off. lookup then returns the empty value
// and reports it as found.
bool isNo(const Value& value) {
    const std::string* text = std::get_if<std::string>(&value.value);
    return text && *text == "no";
}

// Accepts unitless, pixel or percent values. A percent comes back as its plain number, not
// resolved against any size. lround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives
// -3.
bool asLength(const Value& value, int& out) {
    if (value.unit != Property::kNone && value.unit != Property::kPixels && value.unit != Property::kPercent)
        return false;
    if (const float* f = std::get_if<float>(&value.value)) {
        out = int(std::lround(*f));
        return true;
    }
    if (const std::int32_t* i = std::get_if<std::int32_t>(&value.value)) {
        out = *i;
        return true;
    }
    if (const std::uint32_t* u = std::get_if<std::uint32_t>(&value.value)) {
        out = int(*u);
        return true;
    }
    return false;
}

template <class T>
T lookup(const Value* value, T defaultValue, T emptyValue, bool* found, bool (*read)(const Value&, T&)) {
    T result = defaultValue;
    bool got = false;
    if (value) {
        if (read(*value, result)) {
            got = true;
        } else if (isNo(*value)) {
            result = emptyValue;
            got = true;
        } else {
            result = defaultValue;
        }
    }
    if (found) *found = got;
    return result;
}

template <class T>
bool readAlternative(const Value& value, T& out) {
    if (const T* got = std::get_if<T>(&value.value)) {
        out = *got;
        return true;
    }
    return false;
}

}  // namespace

// Returns null when there is no pane or the pane has no sheet. The name is interned before the
// sheet is searched.
const StyleSheet::tPropertyValue* Widget::styleValue(const char* name) const {
    if (!pane_) return nullptr;
    StyleSheet* sheet = pane_->getStyleSheet();
    return sheet ? sheet->findRule(*this, internName(name)) : nullptr;
}

int Widget::getStyleLength(const char* name, int defaultValue, bool* found) const {
    // Because the empty value is 0, a length set to "no" yields 0 and counts as found.
    return lookup<int>(styleValue(name), defaultValue, 0, found, asLength);
}

const UIA::Font* Widget::getStyleFont(const char* name, const UIA::Font* defaultValue, bool* found) const {
    return lookup<const UIA::Font*>(styleValue(name), defaultValue, nullptr, found,
                                    readAlternative<const UIA::Font*>);
}

const UIA::Picture* Widget::getStylePicture(const char* name, const UIA::Picture* defaultValue,
                                            bool* found) const {
    return lookup<const UIA::Picture*>(styleValue(name), defaultValue, nullptr, found,
                                       readAlternative<const UIA::Picture*>);
}

bool Widget::getStyleBool(const char* name, bool defaultValue, bool* found) const {
    return lookup<bool>(styleValue(name), defaultValue, false, found, readAlternative<bool>);
}

// Like styleValue, but searches for another widget with an already interned property, always
// through this widget's pane.
const StyleSheet::tPropertyValue* Widget::lookupStyle(const Widget& widget,
                                                      const std::string* property) const {
    if (!pane_) return nullptr;
    StyleSheet* sheet = pane_->getStyleSheet();
    return sheet ? sheet->findRule(widget, property) : nullptr;
}

// Appends to out without clearing it first.
void Widget::findStyleRules(const std::string* property, std::vector<const StyleRule*>& out) const {
    if (!pane_) return;
    if (StyleSheet* sheet = pane_->getStyleSheet()) sheet->collectMatchingRules(*this, property, out);
}

// Reads the shorthand first, then lets each side property override it. Sides named by neither keep
// their incoming value. Example: margin 4 and margin-left 1 give left 1 and top, right and bottom
// 4.
void Widget::readFourSided(const char* name, Margins& sides) {
    const std::string base(name);
    bool found = false;
    const int all = getStyleLength(name, 0, &found);
    if (found) sides = Margins{all, all, all, all};
    sides.left = getStyleLength((base + "-left").c_str(), sides.left);
    sides.right = getStyleLength((base + "-right").c_str(), sides.right);
    sides.top = getStyleLength((base + "-top").c_str(), sides.top);
    sides.bottom = getStyleLength((base + "-bottom").c_str(), sides.bottom);
}

// Order matters. Margins are read before the picture sizes that add them. width and height
// override the min and max read just above. setSize runs after all limits are set, so the size is
// clamped once against the final limits.
void Widget::applyStyle() {
    if (StyleSheetManager* manager = styleSheetManager()) manager->panelStyle(this).refresh(*this);
    Margins margins = margin_;
    readFourSided("margin", margins);
    margin_ = margins;
    readFourSided("outer-margin", outerMargin_);
    minSize_.width = getStyleLength("min-width", minSize_.width);
    maxSize_.width = getStyleLength("max-width", maxSize_.width);
    minSize_.height = getStyleLength("min-height", minSize_.height);
    maxSize_.height = getStyleLength("max-height", maxSize_.height);
    bool found = false;
    const int width = getStyleLength("width", 0, &found);
    // A fixed width sets both minimum and maximum, so setSize forces exactly that width.
    if (found) minSize_.width = maxSize_.width = width;
    const int height = getStyleLength("height", 0, &found);
    if (found) minSize_.height = maxSize_.height = height;
    // When the property is present, it sets exactly one of the two paint flags; when absent, both
    // keep their values.
    const bool foreground = getStyleBool("draw_foreground", false, &found);
    if (found) {
        setFlag(WidgetFlag::kPaintAfterChildren, foreground);
        setFlag(WidgetFlag::kPaintBeforeChildren, !foreground);
    }
    if (const UIA::Picture* picture = getStylePicture("picture", nullptr)) {
        const bool includesMargin = getStyleBool("picture-includes-margin", false);
        // A picture that cannot scale fixes the size to its frame size plus the margins, unless it
        // includes them. Example: frame height 20 with top and bottom margins of 3 gives 26.
        if (!picture->isVerticallyScalable())
            minSize_.height = maxSize_.height =
                picture->frameHeight() + (includesMargin ? 0 : margin_.top + margin_.bottom);
        if (!picture->isHorizontallyScalable())
            minSize_.width = maxSize_.width =
                picture->frameWidth() + (includesMargin ? 0 : margin_.left + margin_.right);
    }
    setSize(size_);
    bool foundX = false;
    bool foundY = false;
    const int x = getStyleLength("x", 0, &foundX);
    const int y = getStyleLength("y", 0, &foundY);
    // Either coordinate present positions the widget, with the missing one taken as 0, and marks
    // it floating.
    if (foundX || foundY) {
        setPosition(GP::Point{x, y});
        flags_ |= WidgetFlag::kFloating;
    }
    const int z = getStyleLength("z-index", 0, &found);
    if (found) setZIndex(z);
    // Makes the next update recompute bounds and lay children out. The style-dirty flag is cleared
    // last, after every read above.
    layoutPending_.store(1);
    flags_ &= ~WidgetFlag::kStyleDirty;
}

}  // namespace HV::GWD
