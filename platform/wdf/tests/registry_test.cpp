// The device's registry keys: the driver key of each device instance, values kept across opens.
#include "wdf_fixture.h"

#include <hvtest/temp_root.h>
#include <wdf/internal/registry_backend.h>

namespace hv::wdf::test {
namespace {

class DeviceRegistry : public FrameworkFixture {
protected:
    void SetUp() override { FrameworkFixture::SetUp(); }
    void TearDown() override { FrameworkFixture::TearDown(); }
    WDFKEY openDriverKey(ACCESS_MASK access) {
        WDFKEY key = nullptr;
        EXPECT_EQ(
            WdfDeviceOpenRegistryKey(device_, PLUGPLAY_REGKEY_DRIVER, access, WDF_NO_OBJECT_ATTRIBUTES, &key),
            STATUS_SUCCESS);
        return key;
    }
    hv::test::TempRoot root_{"hvwdf-registry"};
};

TEST_F(DeviceRegistry, ValuesPersistInTheDriverKeyOfTheInstance) {
    DECLARE_CONST_UNICODE_STRING(rate, u"SampleRate");
    DECLARE_CONST_UNICODE_STRING(version, u"Version");
    WDFKEY key = openDriverKey(STANDARD_RIGHTS_ALL);
    EXPECT_EQ(WdfRegistryAssignULong(key, &rate, 48000), STATUS_SUCCESS);
    EXPECT_EQ(WdfRegistryAssignULong(key, &rate, 96000), STATUS_SUCCESS);
    WdfRegistryClose(key);

    key = openDriverKey(STANDARD_RIGHTS_READ);  // a kernel handle reads whatever mask it asked for
    ULONG value = 0;
    EXPECT_EQ(WdfRegistryQueryULong(key, &rate, &value), STATUS_SUCCESS);
    EXPECT_EQ(value, 96000u);
    DECLARE_CONST_UNICODE_STRING(rateOtherCase, u"samplerate");
    EXPECT_EQ(WdfRegistryQueryULong(key, &rateOtherCase, &value), STATUS_SUCCESS)
        << "names match without case";
    EXPECT_EQ(WdfRegistryQueryULong(key, &version, &value), STATUS_OBJECT_NAME_NOT_FOUND);
    char16_t text[] = u"4.2";
    EXPECT_EQ(WdfRegistryAssignValue(key, &version, REG_SZ, sizeof text, text), STATUS_SUCCESS);
    EXPECT_EQ(WdfRegistryQueryULong(key, &version, &value), STATUS_OBJECT_TYPE_MISMATCH);
    EXPECT_EQ(WdfRegistryRemoveValue(key, &version), STATUS_SUCCESS);
    WdfRegistryClose(key);

    // The instance keeps its key: the same number on the next open, stored for the instance.
    std::u16string path = hv::wdf::registry::driverKeyPath(u"USB\\VID_1209&PID_0002\\FX1");
    EXPECT_EQ(path,
              u"SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e96c-e325-11ce-bfc1-08002be10318}\\0000");
    EXPECT_EQ(hv::wdf::registry::driverKeyPath(u"USB\\VID_1209&PID_0002\\FX2"),
              u"SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e96c-e325-11ce-bfc1-08002be10318}\\0001")
        << "another instance gets the next key";
    EXPECT_EQ(hv::wdf::registry::driverKeyPath(u"usb\\vid_1209&pid_0002\\fx1"), path)
        << "instance ids match without case";
}

}  // namespace
}  // namespace hv::wdf::test
