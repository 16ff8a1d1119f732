// Where a style rule came from, as "source:line", for the layout's contradiction reports. The
// style-sheet engine, which owns the rules, installs the formatter; without one the text is "?".
#pragma once

#include <string>

namespace HV::GWD {

class StyleRule;

using StyleRuleLocator = std::u16string (*)(const StyleRule& rule);

void setStyleRuleLocator(StyleRuleLocator locator);
std::u16string styleRuleLocation(const StyleRule* rule);

}  // namespace HV::GWD
