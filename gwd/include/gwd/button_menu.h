// The drop-down button: a button that owns a menu model and shows it as a popup menu below
// itself when pressed. Press, drag onto a row and release chooses that row.
#pragma once

#include <gwd/button.h>
#include <gwd/menu_bar.h>
#include <gwd/popup_menu.h>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <string>

namespace HV::GWD {

class ButtonMenu : public Button {
public:
    ButtonMenu();
    ~ButtonMenu() override;

    const char16_t* getClass() const override { return u"ButtonMenu"; }
    void layoutChildren() override;
    void onMouse(std::uint32_t code, const UIA::MouseEventData& data) override;
    void applyStyle() override;

    boost::shared_ptr<MenuBar> getMenu() const { return menu; }
    void connectAboutToOpen(const boost::function<void()>& slot) { aboutToOpen.connect(slot); }
    // Called by the menu when an entry is chosen; shown only with showsChoice.
    void showChosenText(const std::u16string& chosen);
    void setShowsChoice(bool on) { showsChoice = on; }

    boost::signals2::signal<void()> aboutToOpen;
    boost::shared_ptr<MenuBar> menu;
    boost::shared_ptr<PopupMenu> openMenu;
    std::int32_t menuOffsetX = 0;
    std::int32_t menuOffsetY = 0;
    bool showsChoice = false;

private:
    void toggleMenu(const tSignalData* data);
    void onMenuClosed();
    GP::Rect menuAnchor() const;

    boost::shared_ptr<PopupMenu> closedMenu_;
};

}  // namespace HV::GWD
