/*
 * Keeps one process-wide locator and describes a rule with it, or returns "?" when the rule or the
 * locator is missing.
 */
#include <gwd/style_rule_location.h>

namespace HV::GWD {

namespace {
StyleRuleLocator gLocator = nullptr;
}

void setStyleRuleLocator(StyleRuleLocator locator) {
    gLocator = locator;
}

std::u16string styleRuleLocation(const StyleRule* rule) {
    return rule && gLocator ? gLocator(*rule) : std::u16string(u"?");
}

}  // namespace HV::GWD
