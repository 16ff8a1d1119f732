// The ASIO driver shows the panel from its own module: it carries the same sheet, pictures and
// faces as the program, found in the driver file itself.
#include "skin_test_support.h"

#include <hvtest/built_files.h>

#include <win32/windows.h>

#include <string>

namespace HV::Skin::test {
namespace {

std::string resourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type) {
    HRSRC found = FindResourceW(module, name, type);
    if (!found) return {};
    const auto* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
    return data ? std::string(data, SizeofResource(module, found)) : std::string();
}

TEST(DriverSkin, TheDriverFileCarriesTheSameSheetPicturesAndFaces) {
    HMODULE driver = LoadLibraryW(hv::test::windowsFormOf(hv::test::builtFile("hvvelmoasio64.so")).c_str());
    ASSERT_NE(driver, nullptr) << GetLastError();
    HMODULE program = GetModuleHandleW(nullptr);
    const struct {
        LPCWSTR name;
        LPCWSTR type;
    } resources[] = {{u"DefaultStyles.txt", u"STYLESHEET"},
                     {u"raldo.ttf", u"TTFd"},
                     {u"#1", u"TTFd"},
                     {u"Bg_Content.png", u"PICTURE"},
                     {u"tab_inner.png", u"PICTURE"}};
    for (const auto& r : resources) {
        const std::string inDriver = resourceBytes(driver, r.name, r.type);
        EXPECT_FALSE(inDriver.empty());
        EXPECT_TRUE(inDriver == resourceBytes(program, r.name, r.type));
    }
    // The program's icons and version stay the program's.
    EXPECT_EQ(FindResourceW(driver, u"SYSTEMTRAY", MAKEINTRESOURCEW(14)), nullptr);
    FreeLibrary(driver);
}

}  // namespace
}  // namespace HV::Skin::test
