/*
 * Builds a labelled button row: the button is created into the caller's slot, shows the
 * placeholder text when no button text is given, and is then handed to finishRow.
 */
#include "row_builders.h"

#include "control_panel_texts.h"

#include <gwd/button.h>

#include <boost/make_shared.hpp>

RowPtr createButtonRow(boost::shared_ptr<HV::GWD::Button>& slot, const std::u16string& name,
                       const std::u16string& buttonText, const std::u16string& labelText) {
    slot = boost::make_shared<HV::GWD::Button>();
    slot->init(buttonText.empty() ? placeholderText() : buttonText, "ControlPanelButton");
    return finishRow(slot, name, labelText);
}
