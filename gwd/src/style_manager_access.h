// The style-sheet manager while the library runs; null before initialize and after terminate,
// when widgets have no sheet caches to be dropped from.
#pragma once

#include <gwd/manager_container.h>

namespace HV::GWD {

inline StyleSheetManager* styleSheetManager() {
    return ManagerContainer::getStyleSheetManager();
}

}  // namespace HV::GWD
