// The library's resource manager: owns the style-sheet manager (and, with the skin resources, the
// font and picture caches). One exists between initialize and terminate.
#pragma once

#include <gwd/style_sheet_manager.h>

namespace HV::GWD {

class ManagerContainer {
public:
    ManagerContainer();
    ~ManagerContainer();
    ManagerContainer(const ManagerContainer&) = delete;
    ManagerContainer& operator=(const ManagerContainer&) = delete;

    // Null outside initialize ... terminate.
    static ManagerContainer* instance();
    static StyleSheetManager* getStyleSheetManager();

private:
    StyleSheetManager styleSheets_;
};

}  // namespace HV::GWD
