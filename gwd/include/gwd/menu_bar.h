// The menu model of drop-down buttons and popup menus: entries, submenus and separators, and a
// hook called for every row a popup menu binds.
#pragma once

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace HV::GWD {

class Button;

class MenuBar {
public:
    enum eKind : std::int32_t { kEntry = 0, kSubmenu = 1, kSeparator = 2 };

    struct tMenuItem {
        std::int32_t kind = kEntry;
        std::u16string text;
        boost::function<void()> callback;
        boost::shared_ptr<MenuBar> submenu;
        bool enabled = true;
    };

    // Appends an enabled entry; the pointer is valid until the next change of items.
    tMenuItem* addItem(const std::u16string& text, const boost::function<void()>& callback);

    std::vector<tMenuItem> items;
    // Called with each row's button and its row index; empty unless the model's owner sets it.
    boost::function<void(Button*, std::uint64_t)> itemHook;
};

}  // namespace HV::GWD
