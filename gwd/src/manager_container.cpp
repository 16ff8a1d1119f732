/*
 * Finds the byte streams of pictures, style sheets and fonts, either in a skin folder beside the
 * program or among resources linked into the application module, and caches the fonts and pictures
 * made from them. getResourceStream settles the lookup mode on its first call, then sends each
 * name to openSkinFile or openLinked. getFont and the picture getters go through it and keep their
 * results in ordered maps keyed by FontKey and PictureKey. Lookup failures are passed to
 * reportError and give an empty pointer.
 */
#include <gwd/error_handlers.h>
#include <gwd/init.h>
#include <gwd/manager_container.h>

#include <gp/file_stream.h>
#include <gp/log.h>
#include <gp/resource_stream.h>
#include <gp/text_conversion.h>
#include <uia/app_module.h>

#include <win32/libloaderapi.h>

#include <boost/make_shared.hpp>

namespace HV::GWD {

namespace {

struct KindInfo {
    const char16_t* folder;
    const char* resourceType;
};

const KindInfo& kindInfo(ResourceKind kind) {
    static const KindInfo kinds[] = {
        {u"pictures", "PICTURE"}, {u"stylesheets", "STYLESHEET"}, {u"fonts", "TTFd"}};
    // Indexed by the kind's value, so the entries follow ResourceKind order; getResourceStream
    // checks isKnownKind before either open path uses this.
    return kinds[static_cast<int>(kind)];
}

bool isKnownKind(ResourceKind kind) {
    return static_cast<int>(kind) >= 0 && static_cast<int>(kind) <= 2;
}

// A skin name must stay inside its kind's folder: no drive, no root, no ".." step. Style sheets
// and the files they name are not trusted to stay put on their own.
bool staysInsideFolder(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
    if (name.find(':') != std::string_view::npos) return false;
    std::size_t start = 0;
    // Each segment between slashes or backslashes is checked: "a/../b" is refused at its second
    // segment, while "a/" ends after an empty last segment.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

HMODULE applicationModule() {
    UIA::AppModule* module = UIA::AppModule::instance();
    if (module && module->getInstance()) return module->getInstance();
    // Without an application module handle, the executable's own module is used.
    return GetModuleHandleW(nullptr);
}

std::u16string programFileDirectory() {
    std::u16string buffer(4096, u'\0');
    DWORD length = GetModuleFileNameW(applicationModule(), reinterpret_cast<LPWSTR>(buffer.data()),
                                      static_cast<DWORD>(buffer.size()));
    // Zero means failure, and a length that fills the 4096-unit buffer means the path was cut;
    // both give an empty directory.
    if (length == 0 || length >= buffer.size()) return {};
    buffer.resize(length);
    return GP::Path(buffer).getDirectory(true);
}

}  // namespace

ManagerContainer::ManagerContainer() : styleSheets_(this) {}

ManagerContainer::~ManagerContainer() = default;

StyleSheetManager* ManagerContainer::getStyleSheetManager() {
    ManagerContainer* resources = instance();
    // Null while no container instance exists.
    return resources ? &resources->styleSheets_ : nullptr;
}

const UIA::FontDescription& ManagerContainer::getDefaultFont() {
    // Built once on first use and shared by every caller.
    static const UIA::FontDescription description{u"", 1, 12, 0, nullptr};
    return description;
}

// The skin folder is looked for beside the program only: a folder in whatever directory the
// program was started from belongs to whoever made it, and must not feed the decoders.
void ManagerContainer::detectSkinFolder() {
    // Set to linked before any check, so every early return falls back to linked resources and
    // detection runs only once.
    lookupMode_ = kLinked;
    if (!isSkinFolderAllowed()) return;
    // A directory already held in programDirectory_ takes the place of the executable's.
    std::u16string directory = programDirectory_.empty() ? programFileDirectory() : programDirectory_;
    if (directory.empty()) return;
    // A separator is added when missing, so "dir" and "dir\" both lead to "dir\skin\".
    if (directory.back() != u'\\' && directory.back() != u'/') directory += u'\\';
    GP::Path skin;
    if (!skin.setPath(directory + u"skin\\") || !skin.directoryExists()) return;
    skinPath_ = skin;
    lookupMode_ = kSkinFolder;
}

boost::shared_ptr<GP::Stream> ManagerContainer::getResourceStream(std::string_view name, ResourceKind kind) {
    // The mode is decided on the first request, not at construction.
    if (lookupMode_ == kUndecided) detectSkinFolder();
    if (!isKnownKind(kind)) return {};
    if (lookupMode_ == kSkinFolder) return openSkinFile(name, kind);
    if (lookupMode_ == kLinked) return openLinked(name, kind);
    static const char16_t kMessage[] =
        u"GWD::ManagerContainer::getResourceStream - can't determin proper resource path";
    GP::log("", kMessage, sizeof(kMessage) / sizeof(char16_t) - 1);
    return {};
}

boost::shared_ptr<GP::Stream> ManagerContainer::openSkinFile(std::string_view name, ResourceKind kind) {
    std::u16string wide = GP::asciiToWide(name.data(), name.size());
    // A picture named "btn/ok.png" becomes the skin directory followed by pictures\btn/ok.png, and
    // the slash is turned into a backslash below.
    std::u16string full = skinPath_.getDirectory(true) + kindInfo(kind).folder + u"\\" + wide;
    if (!staysInsideFolder(name)) {
        reportError(u"GWD::ManagerContainer::getResourceStream - refused resource name: " + wide);
        return {};
    }
    for (char16_t& c : full)
        if (c == u'/') c = u'\\';
    GP::Path path;
    auto stream = boost::make_shared<GP::FileStream>();
    if (path.setPath(full) && stream->open(path, GP::IStorage::kRead, GP::FileStorage::kNoLock))
        return stream;
    reportError(u"GWD::ManagerContainer::getResourceStream - can't find resource: " + full);
    return {};
}

boost::shared_ptr<GP::Stream> ManagerContainer::openLinked(std::string_view name, ResourceKind kind) {
    std::string text(name);
    auto stream = boost::make_shared<GP::ResourceStream>();
    if (stream->openByName(applicationModule(), text.c_str(), kindInfo(kind).resourceType)) return stream;
    reportError(u"GWD::ManagerContainer::getResourceStream - can't load linked resource " +
                GP::utf8ToWide(text.c_str()));
    return {};
}

bool ManagerContainer::FontKey::operator<(const FontKey& other) const {
    const UIA::FontDescription& a = description;
    const UIA::FontDescription& b = other.description;
    // Ordered by resource id, pixel size, style and then name, so two descriptions equal in these
    // four share one cached font.
    return std::tie(a.resourceId, a.pixelSize, a.style, a.name) <
           std::tie(b.resourceId, b.pixelSize, b.style, b.name);
}

bool ManagerContainer::PictureKey::operator<(const PictureKey& other) const {
    auto fields = [](const PictureKey& key) {
        const UIA::PictureProperties& p = key.properties;
        return std::make_tuple(static_cast<std::int32_t>(p.frameCount()), p.topMargin(), p.bottomMargin(),
                               p.leftMargin(), p.rightMargin(), static_cast<std::int32_t>(p.layout()),
                               static_cast<std::int32_t>(p.scalable()));
    };
    if (name != other.name) return name < other.name;  // byte-wise
    // With the same name, the properties decide, so one file with different frame counts or
    // margins is cached as separate pictures.
    return fields(*this) < fields(other);
}

UIA::Font* ManagerContainer::getFont(const UIA::FontDescription& description) {
    // operator[] inserts an empty entry for a new key, which is filled in below.
    std::unique_ptr<UIA::Font>& entry = fontCache_[FontKey{description}];
    if (entry) return entry.get();
    // A nonzero resource id or the style's 8 bit selects loading from a resource instead of from a
    // named stream.
    if (description.resourceId != 0 || (description.style & 8) != 0) {
        entry = std::make_unique<UIA::Font>();
        entry->loadFromResource(description);
        return entry.get();
    }
    // A font named in a style sheet: not found now, looked for again at the next request.
    auto stream = getResourceStream(GP::wideToUtf8(description.name), ResourceKind::kFont);
    if (!stream) return nullptr;
    entry = std::make_unique<UIA::Font>();
    entry->loadFromStream(*stream, description);
    return entry.get();
}

UIA::Picture* ManagerContainer::getPicture(std::string_view name, const UIA::PictureProperties& properties) {
    SkinPicture* picture = findPicture(name, properties);
    // A found picture is returned only if decodePixels succeeds; the cached entry is kept either
    // way.
    return picture && picture->decodePixels() ? picture : nullptr;
}

SkinPicture* ManagerContainer::getDeferredPicture(std::string_view name,
                                                  const UIA::PictureProperties& properties) {
    // Uses the same cache as getPicture, but the pixels are not decoded here.
    return findPicture(name, properties);
}

SkinPicture* ManagerContainer::findPicture(std::string_view name, const UIA::PictureProperties& properties) {
    PictureKey key{std::string(name), properties};
    auto found = pictureCache_.find(key);
    if (found != pictureCache_.end()) return found->second.get();  // null: failed once, not tried again
    boost::shared_ptr<SkinPicture>& entry = pictureCache_[key];
    entry = loadPicture(name, properties);
    return entry.get();
}

boost::shared_ptr<SkinPicture> ManagerContainer::loadPicture(std::string_view name,
                                                             const UIA::PictureProperties& properties) {
    auto stream = getResourceStream(name, ResourceKind::kPicture);
    if (!stream) return {};
    stream->setByteOrder(GP::Stream::kStoredOrder);
    auto picture = boost::make_shared<SkinPicture>(std::string(name));
    // Every property is copied onto the picture before open reads the stream.
    picture->setLayout(static_cast<int>(properties.layout()));
    picture->setFrameCount(properties.frameCount());
    picture->setTopMargin(properties.topMargin());
    picture->setBottomMargin(properties.bottomMargin());
    picture->setLeftMargin(properties.leftMargin());
    picture->setRightMargin(properties.rightMargin());
    picture->setVerticallyScalable(properties.isVerticallyScalable());
    picture->setHorizontallyScalable(properties.isHorizontallyScalable());
    // A picture that fails to open is dropped, and findPicture caches null for its key.
    if (!picture->open(std::move(stream))) return {};
    return picture;
}

}  // namespace HV::GWD
