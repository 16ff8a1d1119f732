// The control panel program's own resources: the window icon, the tray's icon and "Velmo", each
// a group of PNG images the system picks by size, and the version the about panel shows.
#include "skin_test_support.h"

#include <win32/internal/icons.h>
#include <win32/windows.h>

#include <cstring>

namespace HV::Skin::test {
namespace {

TEST(ProgramResources, IconGroupsHoldPngImagesOf16_32And48Pixels) {
    HINSTANCE program = GetModuleHandleW(nullptr);
    const LPCWSTR groups[] = {MAKEINTRESOURCEW(1), u"SYSTEMTRAY", u"Velmo"};
    for (LPCWSTR group : groups) {
        for (int size : {16, 32, 48}) {
            HANDLE icon = LoadImageW(program, group, IMAGE_ICON, size, size, 0);
            ASSERT_NE(icon, nullptr) << "size " << size;
            const auto image = hv::win32::icons::image(icon);
            ASSERT_TRUE(image.has_value());
            EXPECT_EQ(image->width, size);
            EXPECT_EQ(image->height, size);
            ASSERT_GT(image->size, 8u);
            EXPECT_EQ(std::memcmp(image->bits, "\x89PNG\r\n\x1a\n", 8), 0);
            EXPECT_TRUE(DestroyIcon(static_cast<HICON>(icon)));
        }
    }
    EXPECT_NE(LoadIconW(program, u"Velmo"), nullptr);  // the tray adds its icon by this name
}

TEST(ProgramResources, FileVersionIsThePrograms) {
    std::string version;
    ASSERT_NE(UIA::AppModule::instance(), nullptr);
    EXPECT_TRUE(UIA::AppModule::instance()->getFileVersion(version));
    EXPECT_EQ(version, "1.0.2.0");
}

}  // namespace
}  // namespace HV::Skin::test
