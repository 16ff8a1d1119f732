/*
 * Shows the help text of the nearest widget with a non-negative helpId, searching from the hovered
 * widget up through its parents. The text is shown only while the pointer lies inside that
 * widget's clip rectangle and a text exists for its id; otherwise the help is hidden.
 */
#include <gwd/help_manager.h>

#include <gwd/widget.h>

namespace HV::GWD {

void HelpManager::pointerMoved(Widget* hovered, const GP::Point& point) {
    Widget::Ptr owner;
    for (Widget::Ptr walk = hovered ? hovered->sharedFromThis() : Widget::Ptr(); walk;
         walk = walk->getParent()) {
        if (walk->helpId >= 0) {
            owner = walk;
            break;
        }
    }
    if (owner) {
        const GP::Rect& clip = owner->clipRect();
        const GP::Rect pointRect{point.x, point.y, point.x + 1, point.y + 1};
        auto text = helpTexts.find(owner->helpId);
        if (clip.contains(pointRect) && text != helpTexts.end()) {
            show(hovered, text->second);
            return;
        }
    }
    hide();
}

}  // namespace HV::GWD
