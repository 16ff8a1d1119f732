// The list of menu entries that pops up from a drop-down button: a popup holding one scrolling
// list of buttons, one per entry of a menu model. A submenu entry opens a further menu beside
// its row.
#pragma once

#include <gwd/button.h>
#include <gwd/menu_bar.h>
#include <gwd/popup.h>
#include <gwd/vector.h>

#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <map>
#include <vector>

namespace HV::GWD {

class ButtonMenu;

class PopupMenu : public Popup {
public:
    // A top-level menu opened by a drop-down button.
    PopupMenu(boost::shared_ptr<MenuBar> model, ButtonMenu* owner, bool closeOnOutsidePress);
    // A submenu of another menu.
    PopupMenu(boost::shared_ptr<MenuBar> model, PopupMenu* parentMenu);
    ~PopupMenu() override;

    const char16_t* getClass() const override { return u"PopupMenu"; }
    void layoutChildren() override;
    void onAttach(bool attached) override;
    bool onKey(std::uint32_t code, const UIA::KeyEventData& data) override;
    void applyStyle() override;

    PopupMenu& init(const char* styleClass);

    void chooseEntry(const MenuBar::tMenuItem& item);
    void openSubmenu(const boost::shared_ptr<MenuBar>& model, Button* row);
    void closeSubmenu();
    void trackSubmenuAnchor(Button* row);
    // Closes the top-level menu of the chain, and with it every submenu.
    void closeMenuChain();

    boost::shared_ptr<MenuBar> menu;
    boost::shared_ptr<Vector<Button>> list;
    boost::shared_ptr<PopupMenu> submenu;
    Button* anchorRow = nullptr;
    PopupMenu* parentMenu = nullptr;
    ButtonMenu* owner = nullptr;
    GP::Point menuOffset{};
    std::int32_t submenuDelay = 7;

private:
    void build();
    void prepareEntryRow(Button* row);
    void configureEntryRow(Button* row, std::uint64_t index);
    // The anchor of a submenu beside one of this menu's rows, inset by menuOffset.
    GP::Rect submenuAnchor(const Button& row) const;

    // Each row's connections to this menu; a new binding drops the row's earlier ones.
    std::map<Button*, std::vector<boost::signals2::scoped_connection>> rowConnections_;
};

}  // namespace HV::GWD
