// File version resources: read from a module built with a version resource, queried as Windows
// queries them, narrow strings kept inside the block, and damaged blocks refused.
#include "temp_root.h"

#include <win32/windows.h>
#include <win32/winver.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using hv::win32::testing::builtFile;
using hv::win32::testing::windowsFormOf;

std::vector<BYTE> versionBlock(const std::u16string& file) {
    DWORD handle = 7;
    DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    std::vector<BYTE> block(size);
    if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, block.data())) return {};
    return block;
}

TEST(FileVersion, QueriesTheFixedPartTranslationsAndStrings) {
    // The fixture library's list: FileVersion 1.2.3.4, ProductVersion 1.2, a dll, some strings.
    auto block = versionBlock(windowsFormOf(builtFile("hvresfixture.so")));
    ASSERT_FALSE(block.empty());

    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, value, sizeof fixed);
    EXPECT_EQ(fixed.dwSignature, VS_FFI_SIGNATURE);
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(fixed.dwFileVersionLS, 0x00030004u);
    EXPECT_EQ(fixed.dwProductVersionMS, 0x00010002u);
    EXPECT_EQ(fixed.dwFileType, VFT_DLL);

    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 4u);
    DWORD translation;
    std::memcpy(&translation, value, 4);
    EXPECT_EQ(translation, 0x04B00409u);

    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\productname", &value, &length));
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value)), u"Velmo \u00e9 test");
    EXPECT_EQ(length, 13u) << "characters with the zero";

    // The narrow form hands out UTF-8 copies inside the block, each where it stays valid.
    void* product = nullptr;
    void* company = nullptr;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\ProductName", &product, &length));
    EXPECT_EQ(length, 14u);
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\CompanyName", &company, &length));
    EXPECT_STREQ(static_cast<const char*>(product), "Velmo \xc3\xa9 test");
    EXPECT_STREQ(static_cast<const char*>(company), "Korvane Audio");
    auto* begin = block.data();
    EXPECT_TRUE(static_cast<BYTE*>(product) > begin && static_cast<BYTE*>(product) < begin + block.size());
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
    EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));

    EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\000004b0\\FileVersion", &value, &length))
        << "another language's table";
    EXPECT_EQ(value, nullptr);
    EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\Missing", &value, &length));
}

TEST(FileVersion, FilesWithoutAVersionAndDamagedBlocks) {
    EXPECT_EQ(GetFileVersionInfoSizeW(u"Z:\\nowhere\\x.so", nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetFileVersionInfoSizeW(windowsFormOf(builtFile("hvcomtestserver.so")).c_str(), nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    // The program's own file is read in place (it has no version resource).
    WCHAR program[1024];
    ASSERT_GT(GetModuleFileNameW(nullptr, program, 1024), 0u);
    EXPECT_EQ(GetFileVersionInfoSizeW(program, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));

    auto good = versionBlock(windowsFormOf(builtFile("hvresfixture.so")));
    ASSERT_FALSE(good.empty());
    void* value;
    UINT length;
    // Lengths that overrun their parents, anywhere below the root (whose length bounds the block,
    // as GetFileVersionInfoW checked it), are refused without reading past.
    for (size_t at = 2; at + 2 <= std::min<size_t>(good.size(), 400); at += 2) {
        auto damaged = good;
        damaged[at] = 0xFF;
        damaged[at + 1] = 0x7F;
        VerQueryValueW(damaged.data(), u"\\StringFileInfo\\040904b0\\ProductName", &value, &length);
        VerQueryValueA(damaged.data(), "\\StringFileInfo\\040904b0\\CompanyName", &value, &length);
    }
    // A block cut short by a small buffer has no usable root.
    std::vector<BYTE> small(16);
    ASSERT_TRUE(
        GetFileVersionInfoW(windowsFormOf(builtFile("hvresfixture.so")).c_str(), 0, 16, small.data()));
    EXPECT_FALSE(VerQueryValueW(small.data(), u"\\", &value, &length));
    // A block given only the resource's own size has no room for narrow copies.
    std::vector<BYTE> exact(good.begin(), good.begin() + (good[0] | (good[1] << 8)));
    exact.resize(exact.size() + 8, 0);
    EXPECT_TRUE(VerQueryValueW(exact.data(), u"\\StringFileInfo\\040904b0\\CompanyName", &value, &length));
    EXPECT_FALSE(VerQueryValueA(exact.data(), "\\StringFileInfo\\040904b0\\CompanyName", &value, &length));
}

}  // namespace
