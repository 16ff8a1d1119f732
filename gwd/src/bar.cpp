/*
 * Lays out a bar's children one after another along its orientation with a fixed spacing. It can
 * stretch one flexible child into the leftover length, and can size the bar itself to its
 * children. The fit functions are stored as preLayoutFunction, run at the start of each
 * layoutChildren, and as postUpdate, run after the update step. fitsMainAxis makes setWidth or
 * setHeight ignore the main axis so the computed length is kept. applyStyle reads the spacing and
 * reports an error for each style sheet size that these functions also compute.
 */
#include <gwd/bar.h>
#include <gwd/error_handlers.h>
#include <gwd/name_registry.h>
#include <gwd/style_rule_location.h>
#include <gwd/widget_flags.h>

#include <gp/text_conversion.h>

#include <algorithm>
#include <vector>

namespace HV::GWD {

namespace {

bool isShown(const Widget& child) {
    return child.hasFlags(WidgetFlag::kVisible | WidgetFlag::kAncestorsVisible);
}
bool isArranged(const Widget& child) {
    // Floating and popup-layer children are shown, but they take no part in the arrangement.
    return isShown(child) && !child.isOutOfFlow();
}

std::u16string replaceAll(std::u16string text, const std::u16string& placeholder,
                          const std::u16string& value) {
    // The search resumes after the inserted value, so a value that itself contains the placeholder
    // is not replaced again.
    for (std::size_t at = text.find(placeholder); at != std::u16string::npos;
         at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
    return text;
}

std::u16string idOf(const Widget& widget) {
    const std::u16string* id = widget.getId();
    return id ? *id : std::u16string();
}

}  // namespace

Bar::~Bar() = default;

Bar& Bar::init(int newOrientation, const char* styleClass) {
    // The painter is rebound and the style class set on every call; only a change of orientation
    // invalidates.
    if (newOrientation != orientation) {
        orientation = newOrientation;
        invalidate();
    }
    bindPanelPainter();
    requestUpdate(0);
    setStyleClass(styleClass);
    return *this;
}

void Bar::setFlexibleIndex(std::int32_t index) {
    if (index == flexibleIndex) return;
    flexibleIndex = index;
    invalidate();
}

void Bar::setFlexibleChild(const Ptr& child) {
    const auto& list = children();
    auto found = std::find(list.begin(), list.end(), child);
    // -1, meaning no flexible child, when child is null or not among the children.
    setFlexibleIndex(child && found != list.end() ? static_cast<std::int32_t>(found - list.begin()) : -1);
}

Bar& Bar::fitCrossSizeToChildren() {
    // The breadth is fit both before each layout and after each update step. The length stays
    // free, so setWidth and setHeight still apply to it.
    preLayoutFunction = &Bar::fitCrossSize;
    postUpdate = &Bar::fitCrossSize;
    invalidate();
    fitsMainAxis = false;
    return *this;
}

Bar& Bar::fitSizeToChildren() {
    // The breadth is fit before layout and the length after the update step. Meanwhile
    // fitsMainAxis stops outside setters from changing the length.
    preLayoutFunction = &Bar::fitCrossSize;
    fitsMainAxis = true;
    postUpdate = &Bar::fitMainSize;
    invalidate();
    return *this;
}

void Bar::fitCrossSize(Bar& bar) {
    const bool horizontal = bar.isRow();
    std::int32_t largest = 0;
    for (const Ptr& child : bar.children()) {
        // Shown children count even when floating. With heights 20 and 30, each with outer margins
        // 2 and 2, the broadest is 34; bar margins 2 and 2 make the breadth 38.
        if (!isShown(*child)) continue;
        const Margins& outer = child->outerMargin();
        const std::int32_t extent = horizontal ? child->size().height + outer.top + outer.bottom
                                               : child->size().width + outer.left + outer.right;
        largest = std::max(largest, extent);
    }
    const Margins& m = bar.margin();
    if (horizontal)
        bar.setSize(WidgetSize{bar.size().width, m.top + m.bottom + largest});
    else
        bar.setSize(WidgetSize{m.left + m.right + largest, bar.size().height});
}

void Bar::fitMainSize(Bar& bar) {
    const std::int32_t length = bar.childrenLength(true);
    // setSize directly: the Bar's own setWidth/setHeight ignore the main axis while it fits.
    if (bar.isRow())
        bar.setSize(WidgetSize{length, bar.size().height});
    else
        bar.setSize(WidgetSize{bar.size().width, length});
}

void Bar::fitSize(Bar& bar) {
    fitCrossSize(bar);
    fitMainSize(bar);
}

void Bar::fitCrossLimits(Bar& bar) {
    const bool horizontal = bar.isRow();
    std::int32_t minExtent = 0;
    std::int32_t maxExtent = 0;
    for (const Ptr& child : bar.children()) {
        if (!isArranged(*child)) continue;
        const Margins& outer = child->outerMargin();
        const std::int32_t margins = horizontal ? outer.top + outer.bottom : outer.left + outer.right;
        const std::int32_t childMin = horizontal ? child->minSize().height : child->minSize().width;
        const std::int32_t childMax = horizontal ? child->maxSize().height : child->maxSize().width;
        // The minimum is the largest child minimum and the maximum the smallest child maximum,
        // each with the child's outer margins; a maximum of 0 means the child has none.
        minExtent = std::max(minExtent, childMin + margins);
        if (childMax > 0)
            maxExtent = maxExtent == 0 ? childMax + margins : std::min(maxExtent, childMax + margins);
    }
    const Margins& m = bar.margin();
    const std::int32_t crossMargins = horizontal ? m.top + m.bottom : m.left + m.right;
    auto withCross = [&](WidgetSize size, std::int32_t value) {
        (horizontal ? size.height : size.width) = value;
        return size;
    };
    // When no child has a maximum, only a positive minimum is set; a maximum below the minimum
    // sets nothing. Example: bar margins 2 and 2, child minimum heights 10 and 16, maximums 40 and
    // 0 give min 20 and max 44.
    if (maxExtent == 0) {
        if (minExtent > 0) bar.setMinSize(withCross(bar.minSize(), crossMargins + minExtent));
        return;
    }
    if (maxExtent < minExtent) return;
    bar.setMinSize(withCross(bar.minSize(), crossMargins + minExtent));
    bar.setMaxSize(withCross(bar.maxSize(), crossMargins + maxExtent));
}

std::int32_t Bar::childrenLength(bool withMargins) const {
    if (!isRow() && !isVertical()) return 0;
    const bool horizontal = isRow();
    // Starting at -spacing leaves one gap fewer than counted children: spacing 4 and widths 10 and
    // 20 give 34. With no counted child the result is -spacing plus any margins. Unlike
    // fitCrossSize, only arranged children with kDisplayed count.
    std::int32_t length = -spacing;
    const Margins& m = margin();
    if (withMargins) length += horizontal ? m.left + m.right : m.top + m.bottom;
    for (const Ptr& child : children()) {
        if (!isArranged(*child) || !child->hasFlags(WidgetFlag::kDisplayed)) continue;
        const Margins& outer = child->outerMargin();
        length += horizontal ? child->size().width + outer.left + outer.right
                             : child->size().height + outer.top + outer.bottom;
        length += spacing;
    }
    return length;
}

void Bar::layoutChildren() {
    // The hook runs first, so the breadth is fit before any child is sized or placed.
    if (preLayoutFunction) preLayoutFunction(*this);
    const auto& list = children();
    const bool horizontal = isRow();
    if (flexibleIndex >= 0 && static_cast<std::size_t>(flexibleIndex) < list.size() &&
        (horizontal || isVertical())) {
        Widget& flexible = *list[flexibleIndex];
        const Margins& m = margin();
        // The flexible child gets the inner length less each other arranged child's length, outer
        // margins and one spacing. A row 200 wide with margins 5 and 5, others 50 and 30 and
        // spacing 4 leaves 190 - 54 - 34 = 102, less the flexible child's own outer margins.
        std::int32_t rest = horizontal ? size().width - m.left - m.right : size().height - m.top - m.bottom;
        for (const Ptr& child : list) {
            if (child.get() == &flexible || !isArranged(*child)) continue;
            const Margins& outer = child->outerMargin();
            rest -= spacing + (horizontal ? outer.left + outer.right + child->size().width
                                          : outer.top + outer.bottom + child->size().height);
        }
        const Margins& own = flexible.outerMargin();
        if (horizontal)
            flexible.setSize(WidgetSize{rest - own.left - own.right, flexible.size().height});
        else
            flexible.setSize(WidgetSize{flexible.size().width, rest - own.top - own.bottom});
    }
    // Placement runs after the flexible size is set, so it uses the new length.
    arrangeChildren(orientation, spacing);
}

void Bar::reportGivenAndComputed(const char* property, const char16_t* computedBy) {
    // Style sheets keep property names by their interned pointers, in their caches too.
    const std::string* name = internName(property);
    // Nothing is reported unless a style sheet gives the property. The message names the first
    // matching rule's location, and null is passed when no rule is found.
    if (!lookupStyle(*this, name)) return;
    std::vector<const StyleRule*> rules;
    findStyleRules(name, rules);
    std::u16string message = std::u16string(
                                 u"Layout contradiction - %1% of Bar %2% is given at line %3% of the "
                                 u"stylesheet but also computed automatically by ") +
                             computedBy + u"!!!";
    message = replaceAll(message, u"%1%", GP::utf8ToWide(property));
    message = replaceAll(message, u"%2%", idOf(*this));
    message = replaceAll(message, u"%3%", styleRuleLocation(rules.empty() ? nullptr : rules.front()));
    reportError(message);
}

void Bar::applyStyle() {
    // The current spacing serves as the default, so a style without spacing keeps it.
    spacing = getStyleLength("spacing", spacing);
    Widget::applyStyle();
    const bool horizontal = isRow();
    // Either fit mode computes the breadth, so a styled breadth contradicts it. Fitting the length
    // also contradicts a flexible child and a styled length.
    if (preLayoutFunction) reportGivenAndComputed(horizontal ? "height" : "width", u"styleBreadthXXX");
    if (fitsMainAxis) {
        if (flexibleIndex != -1)
            reportError(
                replaceAll(u" Layout contradiction - Bar %1% has a flexible element, but is also computed "
                           u"automatically by styleLengthXXX!!!",
                           u"%1%", idOf(*this)));
        reportGivenAndComputed(horizontal ? "width" : "height", u"styleLengthXXX");
    }
}

void Bar::setWidth(std::int32_t width) {
    // While the bar fits its length, outside calls can set only the breadth; fitMainSize goes
    // through setSize instead.
    if (fitsMainAxis && isRow()) return;
    Widget::setWidth(width);
}

void Bar::setHeight(std::int32_t height) {
    if (fitsMainAxis && isVertical()) return;
    Widget::setHeight(height);
}

}  // namespace HV::GWD
