// Icons and cursors: the system's by number (shared handles), and those of a module's group
// resources with the image chosen by size.
#include <win32/internal/icons.h>
#include <win32/internal/resources.h>
#include <win32/windows.h>

#include <gtest/gtest.h>

namespace {

// A group of two icon images (16 x 16 and 32 x 32, 32-bit) and a cursor group of one image with
// its hot spot at (3, 5); the image bytes are only tags here.
const unsigned char kIconGroup[] = {0,  0,  1, 0, 2, 0,                            //
                                    16, 16, 0, 0, 1, 0, 32, 0, 4, 0, 0, 0, 11, 0,  //
                                    32, 32, 0, 0, 1, 0, 32, 0, 4, 0, 0, 0, 12, 0};
const unsigned char kIcon16[] = {'i', '1', '6', 0};
const unsigned char kIcon32[] = {'i', '3', '2', 0};
const unsigned char kCursorGroup[] = {0, 0, 2, 0, 1, 0, 32, 0, 64, 0, 1, 0, 1, 0, 8, 0, 0, 0, 21, 0};
const unsigned char kCursor[] = {3, 0, 5, 0, 'c', 'u', 'r', 0};
const unsigned char kBrokenGroup[] = {0, 0, 1, 0, 9, 0, 16, 16};  // claims nine entries

const hv::win32::EmbeddedResource kResources[] = {
    {nullptr, 14, nullptr, 200, 0, kIconGroup, sizeof kIconGroup},
    {nullptr, 3, nullptr, 11, 0, kIcon16, sizeof kIcon16},
    {nullptr, 3, nullptr, 12, 0, kIcon32, sizeof kIcon32},
    {nullptr, 12, u"POINTER", 0, 0, kCursorGroup, sizeof kCursorGroup},
    {nullptr, 1, nullptr, 21, 0, kCursor, sizeof kCursor},
    {nullptr, 14, nullptr, 201, 0, kBrokenGroup, sizeof kBrokenGroup},
};

const bool kRegistered = [] {
    hv::win32::registerModuleResources(&kRegistered, kResources, std::size(kResources));
    return true;
}();

std::string bitsOf(HANDLE handle) {
    auto image = hv::win32::icons::image(handle);
    return image && image->bits ? std::string(reinterpret_cast<const char*>(image->bits)) : "";
}

TEST(Icons, SystemIconsAndCursorsAreSharedHandles) {
    HICON app = LoadIconW(nullptr, IDI_APPLICATION);
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    ASSERT_NE(app, nullptr);
    ASSERT_NE(arrow, nullptr);
    EXPECT_NE(static_cast<HANDLE>(app), static_cast<HANDLE>(arrow));  // the same number, not the same thing
    EXPECT_EQ(LoadIconW(nullptr, IDI_APPLICATION), app);
    EXPECT_EQ(LoadImageW(nullptr, IDC_ARROW, IMAGE_CURSOR, 0, 0, LR_SHARED), arrow);
    EXPECT_TRUE(DestroyCursor(arrow));  // shared: stays valid
    EXPECT_EQ(hv::win32::icons::image(arrow)->standardId, 32512u);
    for (LPCWSTR id : {IDC_IBEAM, IDC_WAIT, IDC_SIZEWE, IDC_SIZENS, IDC_SIZEALL, IDC_HAND, IDC_NO})
        EXPECT_NE(LoadCursorW(nullptr, id), nullptr);
    EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(32647)), nullptr);
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(5)), nullptr);

    HCURSOR previous = SetCursor(arrow);
    EXPECT_EQ(GetCursor(), arrow);
    SetCursor(previous);
}

TEST(Icons, ResourceIconsPickTheNearestSize) {
    HINSTANCE program = GetModuleHandleW(nullptr);
    HICON large = LoadIconW(program, MAKEINTRESOURCEW(200));
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(bitsOf(large), "i32");  // LoadIconW takes the system's icon size
    EXPECT_EQ(LoadIconW(program, MAKEINTRESOURCEW(200)), large);
    HANDLE small = LoadImageW(program, MAKEINTRESOURCEW(200), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                              GetSystemMetrics(SM_CYSMICON), 0);
    EXPECT_EQ(bitsOf(small), "i16");
    EXPECT_EQ(hv::win32::icons::image(small)->width, 16);
    EXPECT_EQ(bitsOf(LoadImageW(program, MAKEINTRESOURCEW(200), IMAGE_ICON, 20, 20, 0)), "i16");
    EXPECT_EQ(bitsOf(LoadImageW(program, MAKEINTRESOURCEW(200), IMAGE_ICON, 0, 0, 0)), "i16");  // the first
    EXPECT_TRUE(DestroyIcon(static_cast<HICON>(small)));
    EXPECT_FALSE(DestroyIcon(static_cast<HICON>(small)));

    HCURSOR pointer = LoadCursorW(program, u"pointer");
    ASSERT_NE(pointer, nullptr);
    auto image = hv::win32::icons::image(pointer);
    EXPECT_EQ(image->hotspot.x, 3);
    EXPECT_EQ(image->hotspot.y, 5);
    EXPECT_EQ(image->height, 32);
    EXPECT_EQ(bitsOf(pointer), "cur");

    EXPECT_EQ(LoadIconW(program, MAKEINTRESOURCEW(999)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(LoadIconW(program, MAKEINTRESOURCEW(201)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

}  // namespace
