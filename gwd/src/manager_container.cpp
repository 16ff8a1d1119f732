#include <gwd/manager_container.h>

namespace HV::GWD {

ManagerContainer::ManagerContainer() : styleSheets_(this) {}
ManagerContainer::~ManagerContainer() = default;

StyleSheetManager* ManagerContainer::getStyleSheetManager() {
    ManagerContainer* resources = instance();
    return resources ? &resources->styleSheets_ : nullptr;
}

}  // namespace HV::GWD
