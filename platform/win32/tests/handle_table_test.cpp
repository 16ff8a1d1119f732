#include <win32/internal/handle_table.h>
#include <win32/internal/open_paths.h>
#include <win32/windows.h>

#include <gtest/gtest.h>

namespace {

struct Probe : hv::win32::KernelObject {
    int* closes;
    explicit Probe(int* c) : closes(c) {}
    const char* typeName() const override { return "Probe"; }
    void onLastHandleClosed() override { ++*closes; }
};

TEST(HandleTable, HandlesAreMultiplesOfFourAndCloseOnlyOnce) {
    int closes = 0;
    HANDLE h = hv::win32::insertHandle(std::make_shared<Probe>(&closes));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h) % 4, 0u);
    HANDLE dup = hv::win32::duplicateHandle(h);
    ASSERT_NE(dup, nullptr);
    EXPECT_TRUE(hv::win32::removeHandle(h));
    EXPECT_EQ(closes, 0) << "a duplicate still holds the object";
    EXPECT_TRUE(hv::win32::removeHandle(dup));
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(hv::win32::removeHandle(dup));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(hv::win32::lookupHandle(INVALID_HANDLE_VALUE), nullptr);
}

TEST(CreateFile, DeviceInterfacePathsAreToldFromFilePaths) {
    struct Case {
        const char16_t* path;
        bool device;
    };
    const Case cases[] = {
        {u"\\\\?\\usb#vid_1234&pid_0001#SER#{guid}", true},
        {u"\\\\.\\hvdevice", true},
        {u"\\\\?\\C:\\file.txt", false},
        {u"\\\\.\\C:", false},
        {u"\\\\?\\UNC\\server\\share", false},
        {u"C:\\x", false},
        {u"\\\\?\\", false},
    };
    for (const auto& c : cases) EXPECT_EQ(hv::win32::isDeviceInterfacePath(c.path), c.device);
}

}  // namespace
