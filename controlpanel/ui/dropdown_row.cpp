/*
 * Makes a new ButtonMenu in the caller's slot, showing the placeholder with class
 * "ControlPanelDropdown", then wraps it and its label in a row through finishRow.
 */
#include "row_builders.h"

#include "control_panel_texts.h"

#include <gwd/button_menu.h>

#include <boost/make_shared.hpp>

RowPtr createDropdownRow(boost::shared_ptr<HV::GWD::ButtonMenu>& slot, const std::u16string& name,
                         const std::u16string& labelText) {
    slot = boost::make_shared<HV::GWD::ButtonMenu>();
    slot->init(placeholderText(), "ControlPanelDropdown");
    return finishRow(slot, name, labelText);
}
