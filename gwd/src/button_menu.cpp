#include <gwd/button_menu.h>
#include <gwd/pane.h>
#include <gwd/widget_flags.h>

#include <boost/make_shared.hpp>

namespace HV::GWD {

ButtonMenu::ButtonMenu() : menu(boost::make_shared<MenuBar>()) {
    connectPressed([this](const tSignalData* data, const GP::Point&) { toggleMenu(data); });
}

ButtonMenu::~ButtonMenu() = default;

void ButtonMenu::showChosenText(const std::u16string& chosen) {
    if (showsChoice) setText(chosen);
}

void ButtonMenu::applyStyle() {
    menuOffsetX = getStyleLength("menu-offset-x", 0);
    menuOffsetY = getStyleLength("menu-offset-y", 0);
    Widget::applyStyle();
    fitToText();
}

GP::Rect ButtonMenu::menuAnchor() const {
    return GP::Rect{menuOffsetX, menuOffsetY, size().width - menuOffsetX, size().height - menuOffsetY};
}

void ButtonMenu::toggleMenu(const tSignalData* data) {
    if (!data->byMouse) return;
    if (openMenu) {
        removeChild(openMenu);
        openMenu.reset();
        return;
    }
    aboutToOpen();
    openMenu = boost::make_shared<PopupMenu>(menu, this, true);
    // The press that closes the menu over this button must not open it again at once.
    openMenu->setConsumeParentPress(true);
    openMenu->init(getStyle()->c_str());
    openMenu->setMinSize({size().width, openMenu->minSize().height});
    openMenu->connectClosed([this] { onMenuClosed(); });
    addChild(openMenu, u"popup");
    openMenu->setAnchor(menuAnchor(), Popup::kBelow);
    setSelected(true);
}

// The menu closes from inside handlers of its own rows (a click, Return): it is kept until the
// button's next layout, so that nothing still running for the row finds its menu and list freed.
void ButtonMenu::onMenuClosed() {
    setSelected(false);
    closedMenu_ = openMenu;
    openMenu.reset();
    requestUpdate(0);
    invalidate();
}

void ButtonMenu::layoutChildren() {
    closedMenu_.reset();
    if (openMenu && openMenu->position() != GP::Point{menuOffsetX, menuOffsetY})
        openMenu->setAnchor(menuAnchor(), Popup::kBelow);
}

void ButtonMenu::onMouse(std::uint32_t code, const UIA::MouseEventData& data) {
    Pane* host = pane();
    if (!host) return;
    if (code == WidgetMouse::kReleased + WidgetMouse::kLeftButton) {
        // The row and the menu are held until the click is delivered: choosing the row closes the
        // menu, and the tree would otherwise free both while the row is still emitting.
        const Ptr hit = host->widgetAt(host->lastPointer());
        if (hit && hit->isDescendantOf(this)) {
            const boost::shared_ptr<PopupMenu> menuHeld = openMenu;
            hit->dispatchMouse(WidgetMouse::kClicked + std::uint32_t(data.button), data);
            return;
        }
    } else if (code == WidgetMouse::kHeldMove + WidgetMouse::kLeftButton) {
        const Ptr hit = host->widgetAt(host->lastPointer());
        if (hit && hit->isDescendantOf(this)) host->trackPointer(hit.get(), data.modifiers);
    }
    Button::onMouse(code, data);
}

}  // namespace HV::GWD
