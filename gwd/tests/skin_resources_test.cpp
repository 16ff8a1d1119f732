// Skin resources: the lookup mode, the skin folder beside the program against the linked
// resources, the name checks, the font and picture caches, and pictures sized from their header
// whose pixels wait until they are wanted.
#include <gwd/error_handlers.h>
#include <gwd/init.h>
#include <gwd/manager_container.h>

#include <gp/init.h>
#include <gp/memory_storage.h>
#include <gp/stream.h>
#include <gp/text_conversion.h>
#include <uia/font_library.h>

#include <hvtest/built_files.h>
#include <hvtest/temp_dir.h>
#include <hvtest/temp_root.h>

#include "gwd_test_support.h"

#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace HV::GWD {
namespace {

namespace fs = std::filesystem;

std::string readAll(GP::Stream& stream) {
    std::string bytes;
    char buffer[256];
    while (std::uint32_t got = stream.read(buffer, sizeof buffer)) bytes.append(buffer, got);
    return bytes;
}

std::string fixture(const char* name) {
    return std::string(HV_GWD_FIXTURES) + "/" + name;
}

// A program folder in a temporary folder, with or without a skin folder, the switch set as the
// test asks, and every report collected.
class SkinResources : public ::testing::Test {
protected:
    // The folder questions need the foundation library's volume list, as in a started program.
    static void SetUpTestSuite() {
        root_ = new hv::test::TempRoot("gwd-skin-root");
        ASSERT_TRUE(GP::init(GP::makeApplicationCode('H', 'V', 'T', 'S'), u"skin tests", GP::kLibraryVersion,
                             GP::kBuildWord));
    }
    static void TearDownTestSuite() {
        GP::shutdown();
        delete root_;
        root_ = nullptr;
    }
    static inline hv::test::TempRoot* root_ = nullptr;

    void SetUp() override {
        savedSwitch_ = isSkinFolderAllowed();
        setSkinFolderAllowed(true);
        errorHandlers.push_back([this](std::u16string message) { reports.push_back(std::move(message)); });
        programDir = program_.path() + "/bin";
        fs::create_directories(programDir);
        resources.setProgramDirectory(hv::test::windowsFormOf(programDir));
    }
    void TearDown() override {
        errorHandlers.pop_back();
        setSkinFolderAllowed(savedSwitch_);
    }
    // A skin file under the program's skin folder.
    void putSkinFile(const std::string& relative, const std::string& source) {
        fs::path target = fs::path(programDir) / "skin" / relative;
        fs::create_directories(target.parent_path());
        fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    }
    void putSkinText(const std::string& relative, const std::string& text) {
        fs::path target = fs::path(programDir) / "skin" / relative;
        fs::create_directories(target.parent_path());
        FILE* file = std::fopen(target.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }

    hv::test::TempDir program_{"gwd-skin"};
    std::string programDir;
    ManagerContainer resources;
    std::vector<std::u16string> reports;
    bool savedSwitch_ = false;
};

TEST_F(SkinResources, WithoutSkinFolderLinkedNamesAreFoundWithoutCase) {
    auto sheet = resources.getResourceStream("DefaultStyles.txt", ResourceKind::kStyleSheet);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(resources.lookupMode(), ManagerContainer::kLinked);
    EXPECT_NE(readAll(*sheet).find("linked default style sheet"), std::string::npos);
    EXPECT_TRUE(resources.getResourceStream("linked_dot.png", ResourceKind::kPicture));
    // The kind picks the resource type: a picture name is no style sheet.
    EXPECT_FALSE(resources.getResourceStream("linked_dot.png", ResourceKind::kStyleSheet));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0],
              u"GWD::ManagerContainer::getResourceStream - can't load linked resource linked_dot.png");
}

TEST_F(SkinResources, SkinFolderBesideTheProgramWinsAndMissingFilesDoNotFallBack) {
    putSkinText("stylesheets/DefaultStyles.txt", "/* from the skin folder */");
    putSkinFile("pictures/sub/x.png", fixture("skin_dot.png"));
    auto sheet = resources.getResourceStream("DefaultStyles.txt", ResourceKind::kStyleSheet);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(resources.lookupMode(), ManagerContainer::kSkinFolder);
    EXPECT_EQ(readAll(*sheet), "/* from the skin folder */");

    UIA::Picture* picture = resources.getPicture("sub/x.png", UIA::PictureProperties());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width, 4);
    EXPECT_EQ(picture->height, 6);

    // Linked only: in skin mode it is missing, with no fall-back to the linked copy.
    EXPECT_EQ(resources.getPicture("linked_dot.png", UIA::PictureProperties()), nullptr);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(u"can't find resource: "), std::u16string::npos);
    EXPECT_NE(reports[0].find(u"\\skin\\pictures\\linked_dot.png"), std::u16string::npos);
}

TEST_F(SkinResources, ModeIsDecidedOnceAtTheFirstRequest) {
    setSkinFolderAllowed(false);
    putSkinText("stylesheets/DefaultStyles.txt", "skin");
    ASSERT_TRUE(resources.getResourceStream("DefaultStyles.txt", ResourceKind::kStyleSheet));
    EXPECT_EQ(resources.lookupMode(), ManagerContainer::kLinked);
    // Allowing the folder later, as the driver does while shutting down, changes nothing.
    setSkinFolderAllowed(true);
    auto sheet = resources.getResourceStream("DefaultStyles.txt", ResourceKind::kStyleSheet);
    ASSERT_TRUE(sheet);
    EXPECT_NE(readAll(*sheet), "skin");
    EXPECT_EQ(resources.lookupMode(), ManagerContainer::kLinked);
}

// A skin folder in the directory the program was started from belongs to whoever made it.
TEST_F(SkinResources, SkinFolderInTheCurrentDirectoryIsIgnored) {
    hv::test::TempDir elsewhere("gwd-cwd");
    fs::create_directories(elsewhere.path() + "/skin/stylesheets");
    FILE* file = std::fopen((elsewhere.path() + "/skin/stylesheets/DefaultStyles.txt").c_str(), "wb");
    std::fputs("stranger", file);
    std::fclose(file);
    fs::path saved = fs::current_path();
    fs::current_path(elsewhere.path());
    auto sheet = resources.getResourceStream("DefaultStyles.txt", ResourceKind::kStyleSheet);
    fs::current_path(saved);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(resources.lookupMode(), ManagerContainer::kLinked);
    EXPECT_NE(readAll(*sheet), "stranger");
}

TEST_F(SkinResources, NamesLeavingTheKindsFolderAreRefused) {
    putSkinText("stylesheets/DefaultStyles.txt", "inside");
    putSkinText("secret.txt", "outside");
    for (const char* name : {"../secret.txt", "..\\secret.txt", "sub/../../secret.txt", "/etc/passwd",
                             "\\secret.txt", "C:\\secret.txt", "Z:/etc/passwd", ".."}) {
        reports.clear();
        EXPECT_FALSE(resources.getResourceStream(name, ResourceKind::kStyleSheet)) << name;
        ASSERT_EQ(reports.size(), 1u) << name;
        EXPECT_NE(reports[0].find(u"refused resource name"), std::u16string::npos) << name;
    }
    // A name that merely holds dots is fine.
    putSkinText("stylesheets/a..b.txt", "dots");
    EXPECT_TRUE(resources.getResourceStream("a..b.txt", ResourceKind::kStyleSheet));
}

TEST_F(SkinResources, PicturesAreCachedPerNameAndPropertiesAndFailuresAreRemembered) {
    putSkinFile("pictures/dot.png", fixture("skin_dot.png"));
    putSkinText("pictures/broken.png", "not a picture");
    UIA::PictureProperties two;
    two.setFrameCount(2);
    UIA::PictureProperties three;
    three.setFrameCount(3);
    UIA::Picture* first = resources.getPicture("dot.png", two);
    UIA::Picture* second = resources.getPicture("dot.png", three);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->frameCount(), 2u);
    EXPECT_EQ(second->frameCount(), 3u);
    EXPECT_EQ(resources.getPicture("dot.png", two), first);

    EXPECT_EQ(resources.getPicture("broken.png", two), nullptr);
    EXPECT_EQ(resources.getPicture("gone.png", two), nullptr);
    const std::size_t reportsAfterFirstTry = reports.size();
    // Now put good pictures there: the failures stay remembered.
    putSkinFile("pictures/broken.png", fixture("skin_dot.png"));
    putSkinFile("pictures/gone.png", fixture("skin_dot.png"));
    EXPECT_EQ(resources.getPicture("broken.png", two), nullptr);
    EXPECT_EQ(resources.getPicture("gone.png", two), nullptr);
    EXPECT_EQ(reports.size(), reportsAfterFirstTry);
    // Other properties are another key, so the good file loads.
    EXPECT_NE(resources.getPicture("gone.png", three), nullptr);
}

// The fixture PNG's bytes: its signature and IHDR chunk (4 x 6, RGBA) end at kIdatAt, where the
// IDAT chunk's length and type come before its data.
std::string dotBytes() {
    std::ifstream file(fixture("skin_dot.png"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}
constexpr std::size_t kIdatAt = 33;
constexpr std::size_t kIdatDataAt = kIdatAt + 8;
constexpr std::size_t kWidthByteAt = 19;

TEST_F(SkinResources, APngIsSizedFromItsHeaderAndDecodedWhenItsPixelsAreFirstWanted) {
    putSkinFile("pictures/dot.png", fixture("skin_dot.png"));
    UIA::PictureProperties two;
    two.setFrameCount(2);
    SkinPicture* deferred = resources.getDeferredPicture("dot.png", two);
    ASSERT_NE(deferred, nullptr);
    EXPECT_TRUE(deferred->pixelsPending());
    EXPECT_EQ(deferred->pixels, nullptr);
    EXPECT_EQ(deferred->width, 4);
    EXPECT_EQ(deferred->height, 6);
    EXPECT_EQ(deferred->frameHeight(), 3);

    // The same picture as one decoded straight from the bytes.
    const std::string bytes = dotBytes();
    GP::MemoryStorage storage(bytes.data(), bytes.size());
    GP::Stream stream(&storage);
    UIA::Picture reference;
    ASSERT_TRUE(reference.load(stream));
    EXPECT_EQ(resources.getPicture("dot.png", two), deferred) << "asked for its pixels, it decodes them";
    EXPECT_FALSE(deferred->pixelsPending());
    ASSERT_NE(deferred->pixels, nullptr);
    EXPECT_TRUE(std::equal(deferred->pixels, deferred->pixels + 4 * 6, reference.pixels));
    EXPECT_EQ(deferred->transparent(), reference.transparent());
    EXPECT_TRUE(reports.empty());
}

struct Damage {
    const char* name;
    std::function<void(std::string&)> apply;
};

// Damage past the header shows only when the pixels are decoded: the picture keeps the header's
// size, has no pixels and is reported once, by name.
TEST_F(SkinResources, APngDamagedPastItsHeaderFailsWhenDecodedAndIsReportedOnce) {
    const Damage damages[] = {
        {"cut after its header", [](std::string& bytes) { bytes.resize(kIdatAt); }},
        {"cut inside its data", [](std::string& bytes) { bytes.resize(kIdatDataAt + 4); }},
        {"data garbled",
         [](std::string& bytes) {
             for (std::size_t i = kIdatDataAt; i + 12 < bytes.size(); ++i) bytes[i] ^= 0x5A;
         }},
        {"header's size unlike its checksum", [](std::string& bytes) { bytes[kWidthByteAt] = 5; }},
    };
    int index = 0;
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        std::string bytes = dotBytes();
        damage.apply(bytes);
        const std::string name = "damaged" + std::to_string(index++) + ".png";
        putSkinText("pictures/" + name, bytes);
        reports.clear();
        SkinPicture* deferred = resources.getDeferredPicture(name, UIA::PictureProperties());
        ASSERT_NE(deferred, nullptr);
        const int headerWidth = deferred->width;
        EXPECT_TRUE(reports.empty()) << "nothing is wrong until the pixels are wanted";

        EXPECT_FALSE(deferred->decodePixels());
        EXPECT_EQ(deferred->pixels, nullptr);
        EXPECT_EQ(deferred->width, headerWidth);
        EXPECT_EQ(deferred->height, 6);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0], u"GWD::ManagerContainer::getPicture - can't decode picture: " +
                                  GP::utf8ToWide(name.c_str()));

        EXPECT_FALSE(deferred->decodePixels());
        EXPECT_EQ(resources.getPicture(name, UIA::PictureProperties()), nullptr);
        EXPECT_EQ(reports.size(), 1u) << "reported once";
    }
}

// Bytes that are no picture, or a PNG header the decoder would refuse, give no picture at all, at
// once and without a report, as before the pixels waited.
TEST_F(SkinResources, BytesWithoutAUsablePngHeaderGiveNoPicture) {
    const Damage damages[] = {
        {"text", [](std::string& bytes) { bytes = "not a picture"; }},
        {"cut inside the header", [](std::string& bytes) { bytes.resize(20); }},
        {"width 0", [](std::string& bytes) { bytes[kWidthByteAt] = 0; }},
        {"unknown colour type", [](std::string& bytes) { bytes[25] = 5; }},
        {"larger than a pixel block", [](std::string& bytes) { bytes[16] = 0x40; }},
    };
    int index = 0;
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        std::string bytes = dotBytes();
        damage.apply(bytes);
        const std::string name = "none" + std::to_string(index++) + ".png";
        putSkinText("pictures/" + name, bytes);
        reports.clear();
        EXPECT_EQ(resources.getDeferredPicture(name, UIA::PictureProperties()), nullptr);
        EXPECT_TRUE(reports.empty());
    }
}

TEST_F(SkinResources, FontsComeFromTheLinkedResourceOrBySkinNameAndMissingNamesAreRetried) {
    test::ProgramModule module;
    UIA::Font* byId = resources.getFont(ManagerContainer::getDefaultFont());
    ASSERT_NE(byId, nullptr);
    EXPECT_TRUE(byId->isLoaded());
    EXPECT_EQ(resources.getFont(ManagerContainer::getDefaultFont()), byId);

    UIA::FontDescription named{u"raldo.ttf", 0, 14, 0, nullptr};
    putSkinText("stylesheets/DefaultStyles.txt", "");  // a skin folder, so the mode is the folder
    EXPECT_EQ(resources.getFont(named), nullptr);
    putSkinFile("fonts/raldo.ttf", "/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf");
    UIA::Font* byName = resources.getFont(named);
    ASSERT_NE(byName, nullptr);
    EXPECT_TRUE(byName->isLoaded());
}

// The UI layer's exit stops FreeType and frees the faces; a font cache still alive then (the
// widget library stopped after the UI layer) keeps fonts without faces and frees nothing twice.
TEST_F(SkinResources, CachedFontsOutliveTheFontLibrarysShutdown) {
    test::ProgramModule module;
    auto cache = std::make_unique<ManagerContainer>();
    UIA::Font* font = cache->getFont(ManagerContainer::getDefaultFont());
    ASSERT_NE(font, nullptr);
    ASSERT_TRUE(font->isLoaded());

    UIA::FontLibrary::defaultLibrary().shutdown();
    EXPECT_FALSE(font->isLoaded());
    EXPECT_EQ(font->getHeight(), 10);
    EXPECT_EQ(font->measureWidth(u"About", -1), 0);
    cache.reset();

    // The library starts again at the next request; a new cache gets a face of the new library.
    ManagerContainer again;
    UIA::Font* reloaded = again.getFont(ManagerContainer::getDefaultFont());
    ASSERT_NE(reloaded, nullptr);
    EXPECT_TRUE(reloaded->isLoaded());
    EXPECT_GT(reloaded->measureWidth(u"About", -1), 0);
}

}  // namespace
}  // namespace HV::GWD
