// Drives and volumes: the drive list, drive types and the check-verify request of a volume.
#include "temp_root.h"

#include <win32/internal/drives.h>
#include <win32/windows.h>

#include <gtest/gtest.h>

namespace {

using hv::win32::testing::TempRoot;

DWORD checkVerify(HANDLE volume) {
    DWORD returned = 1;
    if (DeviceIoControl(volume, IOCTL_STORAGE_CHECK_VERIFY, nullptr, 0, nullptr, 0, &returned, nullptr))
        return ERROR_SUCCESS;
    return GetLastError();
}

TEST(Volumes, DrivesTheirTypesAndMedia) {
    TempRoot root;
    hv::win32::addSimulatedDrive(u'A', DRIVE_REMOVABLE, root.path() + "/floppy", true);
    hv::win32::addSimulatedDrive(u'd', DRIVE_CDROM, root.path() + "/cdrom", false);

    DWORD needed = GetLogicalDriveStringsW(0, nullptr);
    std::u16string strings(needed, u'#');
    DWORD length = GetLogicalDriveStringsW(needed, strings.data());
    EXPECT_EQ(length + 1, needed);
    EXPECT_EQ(strings, std::u16string(u"A:\\\0C:\\\0D:\\\0Z:\\\0\0", 17));
    EXPECT_EQ(GetLogicalDrives(), (1u << 0) | (1u << 2) | (1u << 3) | (1u << 25));

    struct Case {
        const char16_t* root;
        UINT type;
    } const types[] = {
        {u"C:\\", DRIVE_FIXED},
        {u"c:", DRIVE_FIXED},
        {u"Z:/", DRIVE_FIXED},
        {u"D:\\", DRIVE_CDROM},
        {u"A:\\", DRIVE_REMOVABLE},
        {u"Q:\\", DRIVE_NO_ROOT_DIR},
        {u"C:\\Windows\\", DRIVE_NO_ROOT_DIR},
    };
    for (const auto& t : types) EXPECT_EQ(GetDriveTypeW(t.root), t.type);

    // A volume opens even without a medium; the check-verify request tells.
    HANDLE cd = CreateFileW(u"\\\\.\\D:", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(cd, INVALID_HANDLE_VALUE);
    EXPECT_EQ(checkVerify(cd), static_cast<DWORD>(ERROR_NOT_READY));
    // Through an OVERLAPPED record it completes at once, and its result says the same.
    OVERLAPPED ov{};
    EXPECT_FALSE(DeviceIoControl(cd, IOCTL_STORAGE_CHECK_VERIFY, nullptr, 0, nullptr, 0, nullptr, &ov));
    DWORD bytes = 7;
    EXPECT_FALSE(GetOverlappedResult(cd, &ov, &bytes, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
    EXPECT_EQ(bytes, 0u);
    EXPECT_FALSE(DeviceIoControl(cd, 0x12345678u, nullptr, 0, nullptr, 0, &bytes, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    HANDLE c = CreateFileW(u"\\\\.\\C:", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(c, INVALID_HANDLE_VALUE);
    EXPECT_EQ(checkVerify(c), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(CreateFileW(u"\\\\.\\Q:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    CloseHandle(cd);
    CloseHandle(c);

    // Files on a simulated drive live in its folder.
    HANDLE file = CreateFileW(u"A:\\disk.img", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_NE(GetFileAttributesW(u"A:\\DISK.IMG"), INVALID_FILE_ATTRIBUTES);

    hv::win32::removeSimulatedDrive(u'A');
    hv::win32::removeSimulatedDrive(u'D');
    EXPECT_EQ(GetDriveTypeW(u"D:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
}

TEST(Volumes, ErrorModesAreKeptPerThreadAndPerProcess) {
    DWORD old = 99;
    ASSERT_TRUE(SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old));
    EXPECT_EQ(old, 0u);
    EXPECT_EQ(GetThreadErrorMode(), static_cast<DWORD>(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX));
    EXPECT_FALSE(SetThreadErrorMode(0x100, nullptr));
    UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS);
    EXPECT_EQ(SetErrorMode(previous), static_cast<UINT>(SEM_FAILCRITICALERRORS));
    SetThreadErrorMode(old, nullptr);
}

}  // namespace
