// Popup menus of the null display: the test's chooser answers for the user.
#include "null_backend_menus.h"

#include <win32/internal/null_display_menus.h>

#include <mutex>

namespace hv::win32::nulldisplay {
namespace {

struct MenuScript {
    std::mutex lock;
    MenuChooser chooser;
    std::vector<PopupMenuRequest> opened;
};

MenuScript& script() {
    static auto* s = new MenuScript;
    return *s;
}

class ScriptedSession final : public PopupMenuSession {
public:
    ScriptedSession(PopupMenuRequest request, MenuChooser chooser)
        : request_(request), chooser_(std::move(chooser)) {}
    std::optional<UINT> poll() override { return chooser_ ? chooser_(request_) : std::optional<UINT>(0); }

private:
    PopupMenuRequest request_;
    MenuChooser chooser_;
};

}  // namespace

std::unique_ptr<PopupMenuSession> openPopupMenu(const PopupMenuRequest& request) {
    MenuChooser chooser;
    {
        std::lock_guard guard(script().lock);
        script().opened.push_back(request);
        chooser = script().chooser;
    }
    return std::make_unique<ScriptedSession>(request, std::move(chooser));
}

void resetMenusForTests() {
    std::lock_guard guard(script().lock);
    script().chooser = nullptr;
    script().opened.clear();
}

void setMenuChooser(MenuChooser chooser) {
    std::lock_guard guard(script().lock);
    script().chooser = std::move(chooser);
}

void chooseMenuCommand(UINT id) {
    setMenuChooser([id](const PopupMenuRequest&) { return std::optional<UINT>(id); });
}

std::vector<PopupMenuRequest> openedPopupMenus() {
    std::lock_guard guard(script().lock);
    return script().opened;
}

}  // namespace hv::win32::nulldisplay
