// The library's resource manager: the one place where style sheets, pictures and fonts are found
// and opened, and where loaded fonts and pictures are kept for the whole process. Resources come
// either from a "skin" folder beside the program (when the library allows the folder at the first
// request) or from the resources linked into the program file. Used from the UI thread only.
#pragma once

#include <gwd/skin_picture.h>
#include <gwd/style_sheet_manager.h>

#include <gp/path.h>
#include <uia/font.h>
#include <uia/picture.h>

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

namespace HV::GP {
class Stream;
}

namespace HV::GWD {

enum class ResourceKind : int { kPicture = 0, kStyleSheet = 1, kFont = 2 };

class ManagerContainer {
public:
    enum LookupMode : std::int32_t { kUndecided = 0, kLinked = 1, kSkinFolder = 2 };

    ManagerContainer();
    ~ManagerContainer();
    ManagerContainer(const ManagerContainer&) = delete;
    ManagerContainer& operator=(const ManagerContainer&) = delete;

    // Null outside initialize ... terminate.
    static ManagerContainer* instance();
    static ManagerContainer* getInstance() { return instance(); }
    static StyleSheetManager* getStyleSheetManager();
    // No name, linked font 1, 12 pixels, no style.
    static const UIA::FontDescription& getDefaultFont();

    // A stream at the start of the resource, or empty (after a report through reportError) when
    // it cannot be opened. Names climbing out of the skin folder ("..", absolute paths) are refused.
    boost::shared_ptr<GP::Stream> getResourceStream(std::string_view name, ResourceKind kind);
    // Owned by the container; null when the font or picture could not be loaded.
    UIA::Font* getFont(const UIA::FontDescription& description);
    UIA::Picture* getPicture(std::string_view name, const UIA::PictureProperties& properties);
    // The same picture, whose pixels may wait for its first drawing (SkinPicture::decodePixels);
    // null when it cannot be opened or holds no picture. What the style sheets name.
    SkinPicture* getDeferredPicture(std::string_view name, const UIA::PictureProperties& properties);

    std::int32_t lookupMode() const { return lookupMode_; }
    const GP::Path& skinPath() const { return skinPath_; }
    // The folder the skin folder is looked for in; the program file's folder unless set (tests).
    void setProgramDirectory(std::u16string directory) { programDirectory_ = std::move(directory); }

private:
    struct FontKey {
        UIA::FontDescription description;
        bool operator<(const FontKey& other) const;
    };
    struct PictureKey {
        std::string name;
        UIA::PictureProperties properties;
        bool operator<(const PictureKey& other) const;
    };

    void detectSkinFolder();
    boost::shared_ptr<GP::Stream> openSkinFile(std::string_view name, ResourceKind kind);
    boost::shared_ptr<GP::Stream> openLinked(std::string_view name, ResourceKind kind);
    SkinPicture* findPicture(std::string_view name, const UIA::PictureProperties& properties);
    boost::shared_ptr<SkinPicture> loadPicture(std::string_view name,
                                               const UIA::PictureProperties& properties);

    StyleSheetManager styleSheets_;
    std::int32_t lookupMode_ = kUndecided;
    GP::Path skinPath_;
    std::u16string programDirectory_;
    std::map<FontKey, std::unique_ptr<UIA::Font>> fontCache_;
    std::map<PictureKey, boost::shared_ptr<SkinPicture>> pictureCache_;
};

}  // namespace HV::GWD
