/*
 * Appends an entry item holding the given text and callback to the menu's items and returns the
 * address of the stored element.
 */
#include <gwd/menu_bar.h>

namespace HV::GWD {

MenuBar::tMenuItem* MenuBar::addItem(const std::u16string& text, const boost::function<void()>& callback) {
    items.push_back(tMenuItem{kEntry, text, callback, nullptr, true});
    return &items.back();
}

}  // namespace HV::GWD
