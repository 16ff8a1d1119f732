/*
 * Builds the control panel's rows and group headlines as GWD bars. finishRow places the value
 * widget first and its label second in a left-to-right bar. The builders first fill the caller's
 * slot with a new widget and then pass it to finishRow.
 */
#include "row_builders.h"

#include "control_panel_texts.h"

#include <boost/make_shared.hpp>

using HV::GWD::Bar;
using HV::GWD::Label;

RowPtr finishRow(const HV::GWD::Widget::Ptr& value, const std::u16string& name,
                 const std::u16string& labelText) {
    auto row = boost::make_shared<Bar>();
    // Fitting the cross size makes the row as tall as its tallest child.
    row->init(Bar::kLeftToRight, nullptr).fitCrossSizeToChildren();
    row->addChild(value, name);
    auto label = boost::make_shared<Label>();
    label->init(labelText, "ControlPanelLabel");
    row->addChild(label, u"label");
    return row;
}

RowPtr createValueRow(boost::shared_ptr<Label>& slot, const std::u16string& name,
                      const std::u16string& labelText) {
    slot = boost::make_shared<Label>();
    slot->init(placeholderText(), "ControlPanelReadOnlyValue");
    return finishRow(slot, name, labelText);
}

RowPtr createHeadline(const std::u16string& text, const std::u16string& labelName) {
    auto group = boost::make_shared<Bar>();
    group->init(Bar::kTopToBottom, "ControlPanel");
    auto headline = boost::make_shared<Label>();
    headline->init(text, "ControlPanelHeadline");
    group->addChild(headline, labelName);
    // The group holds only the headline when returned; the caller adds the rows below it.
    return group;
}
