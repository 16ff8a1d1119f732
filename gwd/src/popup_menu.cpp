/*
 * Builds a popup that shows a menu model as a list of button rows, one per item, each set up from
 * its item's kind, text and enabled state. Choosing an entry updates the opening button's shown
 * text, closes the menu (the whole chain when in a submenu) and then runs the callback. Submenu
 * rows open a child PopupMenu anchored to the row's right, on click or when the row's hover delay
 * ends. Each menu keeps at most one submenu open, and Esc closes the innermost level. Style
 * properties set the anchor inset and the hover delay; a submenu copies its parent's delay at
 * construction.
 */
#include <gwd/button_menu.h>
#include <gwd/pane.h>
#include <gwd/popup_menu.h>

#include <boost/make_shared.hpp>

#include <algorithm>

namespace HV::GWD {

namespace {
const std::u16string kTrue = u"true";
const std::u16string kFalse = u"false";
}  // namespace

PopupMenu::PopupMenu(boost::shared_ptr<MenuBar> model, ButtonMenu* openedBy, bool closeOnOutsidePress)
    : Popup(closeOnOutsidePress), menu(std::move(model)), owner(openedBy) {
    build();
}

PopupMenu::PopupMenu(boost::shared_ptr<MenuBar> model, PopupMenu* parent)
    : Popup(false), menu(std::move(model)), parentMenu(parent), submenuDelay(parent->submenuDelay) {
    build();
    setAttribute("isSubMenu", kTrue);
}

PopupMenu::~PopupMenu() = default;

void PopupMenu::build() {
    list = boost::make_shared<Vector<Button>>();
    addChild(list, u"menuitemlist");
    list->init(false, nullptr);
    // The row count is read live from the model on each call.
    list->itemCount = [this] { return static_cast<int>(menu->items.size()); };
    list->createRow = [this](Button* row) { prepareEntryRow(row); };
    list->configureRow = [this](Button* row, std::uint64_t index) { configureEntryRow(row, index); };
    list->rowBar->fitSizeToChildren();
    list->postUpdate = &Bar::fitSize;
    list->invalidate();
    list->setFlexibleIndex(-1);
    list->setShowAllRows(true);
    setStyleClass("");
    setFocusable(true);
}

PopupMenu& PopupMenu::init(const char* styleClass) {
    Popup::init(styleClass);
    list->init(false, styleClass);
    list->setMinSize({1, 1});
    return *this;
}

void PopupMenu::prepareEntryRow(Button* row) {
    row->autoFit = true;
    row->init(u"", getStyle()->c_str());
    row->keyAction = Button::kKeyClicked;
}

void PopupMenu::configureEntryRow(Button* row, std::uint64_t index) {
    const MenuBar::tMenuItem& item = menu->items[index];
    // Rows are reused, so their old connections are cleared first. Clearing scoped_connections
    // disconnects them, and the row is no longer wired to its earlier item.
    std::vector<boost::signals2::scoped_connection>& connections = rowConnections_[row];
    connections.clear();
    auto keep = [&connections](boost::signals2::connection c) { connections.emplace_back(std::move(c)); };
    // Entering any row keeps the open submenu's anchor row selected only while the pointer is on
    // that row.
    keep(row->entered.connect([this, row] { trackSubmenuAnchor(row); }));
    const bool separator = item.kind == MenuBar::kSeparator;
    const bool submenuRow = item.kind == MenuBar::kSubmenu;
    if (submenuRow) {
        const boost::shared_ptr<MenuBar> model = item.submenu;
        keep(row->clicked.connect(
            [this, model, row](const Button::tSignalData*) { openSubmenu(model, row); }));
        keep(row->hoverEnd.connect([this, model, row] { openSubmenu(model, row); }));
        row->setFocusable(true);
    } else {
        if (!separator) {
            // The item is copied into the handler, which outlives this call and runs chooseEntry
            // after the menu closes.
            const MenuBar::tMenuItem chosen = item;
            keep(row->clicked.connect([this, chosen](const Button::tSignalData*) { chooseEntry(chosen); }));
            row->setFocusable(item.enabled);
            row->setEnabled(item.enabled);
        } else {
            row->setFocusable(false);
        }
        // Resting on a plain entry or separator until its hover delay ends closes the open
        // submenu.
        keep(row->hoverEnd.connect([this] { closeSubmenu(); }));
    }
    row->setAttribute("isSeparator", separator ? kTrue : kFalse);
    row->setAttribute("isSubMenu", submenuRow ? kTrue : kFalse);
    row->hoverDelay = submenuDelay;
    row->setText(item.text);
    // The hook runs last, so it can override anything set above.
    if (menu->itemHook) menu->itemHook(row, index);
}

// The callback runs last, from a copy: closing the menu may destroy the item and the menu.
void PopupMenu::chooseEntry(const MenuBar::tMenuItem& item) {
    const boost::function<void()> callback = item.callback;
    // The owner's text is updated before closing, while this menu still exists.
    if (owner) owner->showChosenText(item.text);
    if (parentMenu)
        closeMenuChain();
    else
        close();
    if (callback) callback();
}

void PopupMenu::closeMenuChain() {
    PopupMenu* top = this;
    while (top->parentMenu) top = top->parentMenu;
    top->close();
}

GP::Rect PopupMenu::submenuAnchor(const Button& row) const {
    // The row's rect in this menu's coordinates, inset by menuOffset on every side. For example, a
    // row at (0, 40) sized 150x20 with offset (4, 2) gives (4, 42, 146, 58).
    const GP::Point at = row.position();
    const WidgetSize& size = row.size();
    return GP::Rect{at.x + menuOffset.x, at.y + menuOffset.y, at.x + size.width - menuOffset.x,
                    at.y + size.height - menuOffset.y};
}

void PopupMenu::openSubmenu(const boost::shared_ptr<MenuBar>& model, Button* row) {
    // Both a click and the hover delay on the same row reach here. An existing submenu for that
    // row is kept rather than rebuilt.
    if (submenu && submenu->anchorRow == row) return;
    closeSubmenu();
    submenu = boost::make_shared<PopupMenu>(model, this);
    submenu->init(getStyle()->c_str());
    submenu->anchorRow = row;
    // Added as a child, so its anchor is read in this menu's coordinates by Popup::freeArea.
    addChild(submenu, u"popup");
    submenu->setAnchor(submenuAnchor(*row), kRight);
    row->setSelected(true);
}

void PopupMenu::closeSubmenu() {
    if (!submenu) return;
    submenu->anchorRow->setSelected(false);
    // Focus returns to this menu's list before the submenu leaves.
    list->focus();
    removeChild(submenu);
    submenu.reset();
}

void PopupMenu::trackSubmenuAnchor(Button* row) {
    if (submenu) submenu->anchorRow->setSelected(submenu->anchorRow == row);
}

void PopupMenu::layoutChildren() {
    // The popup layout runs first, so minSize, maxSize and size are current. The list then gets
    // the menu's sizes minus the menu's margin and the list's outer margin, with minimums of at
    // least 1, and the row bar gets the list's sizes minus its own outer margin.
    Popup::layoutChildren();
    const Margins& listOuter = list->outerMargin();
    const Margins& barOuter = list->rowBar->outerMargin();
    list->setMinSize(
        {std::max(1, minSize().width - listOuter.left - listOuter.right), list->minSize().height});
    list->rowBar->setMinSize({std::max(1, list->minSize().width - barOuter.left - barOuter.right),
                              list->rowBar->minSize().height});
    const Margins& m = margin();
    const std::int32_t spareWidth = m.left + m.right + listOuter.left + listOuter.right;
    const std::int32_t spareHeight = m.top + m.bottom + listOuter.top + listOuter.bottom;
    list->setMaxSize({maxSize().width - spareWidth, maxSize().height - spareHeight});
    list->setSize({size().width - spareWidth, size().height - spareHeight});
    list->rowBar->setMaxSize({list->maxSize().width - barOuter.left - barOuter.right,
                              list->maxSize().height - barOuter.top - barOuter.bottom});
    // If the rows moved, the submenu is re-anchored whenever the new anchor's corner differs from
    // its position.
    if (submenu) {
        const GP::Rect anchorRect = submenuAnchor(*submenu->anchorRow);
        if (GP::Point{anchorRect.x0, anchorRect.y0} != submenu->position())
            submenu->setAnchor(anchorRect, kRight);
    }
}

void PopupMenu::onAttach(bool attached) {
    Popup::onAttach(attached);
    if (!attached) return;
    // Each attach starts with no submenu and focus on the list.
    closeSubmenu();
    list->focus();
}

bool PopupMenu::onKey(std::uint32_t code, const UIA::KeyEventData& data) {
    // Only Esc is consumed. A submenu closes itself through its parent, and a top menu closes
    // itself.
    if (!isKeyDown(code, data, UIA::Key::kEsc)) return false;
    if (parentMenu)
        parentMenu->closeSubmenu();
    else
        close();
    return true;
}

void PopupMenu::applyStyle() {
    // Defaults of 0, 0 and 7 apply when the style sets nothing. These are read before
    // Widget::applyStyle runs.
    menuOffset = GP::Point{getStyleLength("menu-offset-x", 0), getStyleLength("menu-offset-y", 0)};
    submenuDelay = getStyleLength("submenu-delay", 7);
    Widget::applyStyle();
}

}  // namespace HV::GWD
