// The labelled rows of the control panel's tabs: a horizontal bar, fitted across to its children,
// holding the value widget and then its label (named "label", class "ControlPanelLabel"). The
// value widget goes into the caller's slot; the caller adds the row to a group under the row's
// own name. A group is a headline bar from createHeadline.
#pragma once

#include <gwd/bar.h>
#include <gwd/text_panel.h>

#include <boost/shared_ptr.hpp>

#include <string>

namespace HV::GWD {
class Button;
class ButtonMenu;
}  // namespace HV::GWD

using RowPtr = boost::shared_ptr<HV::GWD::Bar>;

// A read-only value: a Label showing the placeholder, class "ControlPanelReadOnlyValue".
RowPtr createValueRow(boost::shared_ptr<HV::GWD::Label>& slot, const std::u16string& name,
                      const std::u16string& labelText);
// A Button of class "ControlPanelButton" with the text, the placeholder when it is empty.
RowPtr createButtonRow(boost::shared_ptr<HV::GWD::Button>& slot, const std::u16string& name,
                       const std::u16string& buttonText, const std::u16string& labelText);
// A dropdown showing the placeholder, class "ControlPanelDropdown".
RowPtr createDropdownRow(boost::shared_ptr<HV::GWD::ButtonMenu>& slot, const std::u16string& name,
                         const std::u16string& labelText);
// A group: a vertical bar of class "ControlPanel" holding its headline label (class
// "ControlPanelHeadline"); the rows go below it.
RowPtr createHeadline(const std::u16string& text, const std::u16string& labelName);

// The row around a value widget already made; the three row builders end here.
RowPtr finishRow(const HV::GWD::Widget::Ptr& value, const std::u16string& name,
                 const std::u16string& labelText);
