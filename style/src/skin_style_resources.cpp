/*
 * Serves style fonts, pictures and resource streams from the process-wide ManagerContainer,
 * fetched anew on each call, and returns null when there is none. skinStyleResources hands out one
 * shared instance of it.
 */
#include <style/skin_style_resources.h>

#include <gwd/manager_container.h>

namespace HV::GWD {

UIA::FontDescription SkinStyleResources::defaultFontDescription() {
    return ManagerContainer::getDefaultFont();
}

const UIA::Font* SkinStyleResources::getFont(const UIA::FontDescription& description) {
    ManagerContainer* manager = ManagerContainer::instance();
    return manager ? manager->getFont(description) : nullptr;
}

const UIA::Picture* SkinStyleResources::getPicture(const std::string& name,
                                                   const UIA::PictureProperties& properties) {
    ManagerContainer* manager = ManagerContainer::instance();
    // Sized now, decoded when first drawn (drawPicture).
    return manager ? manager->getDeferredPicture(name, properties) : nullptr;
}

std::shared_ptr<GP::Stream> SkinStyleResources::getResourceStream(const std::string& name, int kind) {
    ManagerContainer* manager = ManagerContainer::instance();
    // The kind is checked against the resource-kind range before the cast; any other value gives
    // null.
    if (!manager || kind < kPictureResource || kind > kFontResource) return nullptr;
    boost::shared_ptr<GP::Stream> stream =
        manager->getResourceStream(name, static_cast<GWD::ResourceKind>(kind));
    if (!stream) return nullptr;
    // The std pointer keeps the manager's boost pointer alive until its last copy goes.
    GP::Stream* raw = stream.get();
    // The deleter never deletes the raw pointer; it only drops the captured boost reference.
    return std::shared_ptr<GP::Stream>(raw,
                                       [held = std::move(stream)](GP::Stream*) mutable { held.reset(); });
}

SkinStyleResources& skinStyleResources() {
    // Built on first call; C++ makes that initialisation thread-safe.
    static SkinStyleResources resources;
    return resources;
}

}  // namespace HV::GWD
