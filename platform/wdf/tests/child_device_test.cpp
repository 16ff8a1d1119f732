// Static child devices: their init records, query interfaces, and their removal when the parent
// reports them missing.
#include "wdf_fixture.h"

namespace hv::wdf::test {
namespace {

// {0a1b2c3d-1111-2222-3333-444455556666}
constexpr GUID kInterfaceType = {
    0x0a1b2c3d, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

// Record: an INTERFACE header followed by a pointer. On 64-bit the header has two USHORTs, padding
// to 8 bytes and three pointers, which makes 32 bytes; the object pointer brings the total to 40.
struct Record {
    INTERFACE header;
    void* object;
};
// The query below that offers only 24 bytes is smaller than this size, so it must fail with
// STATUS_BUFFER_TOO_SMALL.
static_assert(sizeof(Record) == 40);

// Counts only the reference calls whose context is &references. A raise therefore shows that the
// framework passed the interface's own Context to InterfaceReference.
int references = 0;
void reference(PVOID context) {
    references += context == &references;
}
void dereference(PVOID) {}

class ChildDevices : public FrameworkFixture {
protected:
    // Builds a PDO init with device, instance, hardware and compatible IDs and locale 0x409 text,
    // then creates the device from it. When `add` is set, the device is also handed to the parent
    // as a static child.
    WDFDEVICE makeChild(const char16_t* instance, bool add) {
        PWDFDEVICE_INIT init = WdfPdoInitAllocate(device_);
        EXPECT_NE(init, nullptr);
        WdfDeviceInitSetDeviceType(init, FILE_DEVICE_BUS_EXTENDER);
        UNICODE_STRING id;
        RtlInitUnicodeString(&id, u"HVUSB_ENUM\\HVVELMO_AUDIO");
        UNICODE_STRING instanceId;
        RtlInitUnicodeString(&instanceId, instance);
        EXPECT_EQ(WdfPdoInitAssignDeviceID(init, &id), STATUS_SUCCESS);
        EXPECT_EQ(WdfPdoInitAssignInstanceID(init, &instanceId), STATUS_SUCCESS);
        EXPECT_EQ(WdfPdoInitAddHardwareID(init, &id), STATUS_SUCCESS);
        EXPECT_EQ(WdfPdoInitAddCompatibleID(init, &id), STATUS_SUCCESS);
        UNICODE_STRING description;
        RtlInitUnicodeString(&description, u"Korvane Velmo WDM Audio");
        EXPECT_EQ(WdfPdoInitAddDeviceText(init, &description, &description, 0x409), STATUS_SUCCESS);
        WdfPdoInitSetDefaultLocale(init, 0x409);
        WDFDEVICE child = nullptr;
        EXPECT_EQ(WdfDeviceCreate(&init, WDF_NO_OBJECT_ATTRIBUTES, &child), STATUS_SUCCESS);
        EXPECT_EQ(init, nullptr) << "the framework took the record";
        if (add) {
            EXPECT_EQ(WdfFdoAddStaticChild(device_, child), STATUS_SUCCESS);
        }
        return child;
    }
};

TEST_F(ChildDevices, QueryInterfaceHandsOutACopyAndRemovalTakesTheChildAway) {
    PNP_BUS_INFORMATION bus{GUID_BUS_TYPE_INTERNAL, PNPBus, 0};
    WdfDeviceSetBusInformationForChildren(device_, &bus);
    WDFDEVICE child = makeChild(u"SN0001", true);
    auto* fxChild = hv::wdf::fromHandle<hv::wdf::FxDevice>(child, hv::wdf::ObjectType::Device, "test");
    EXPECT_TRUE(fxChild->started()) << "a child of a started parent starts at once";
    EXPECT_EQ(fxChild->init().instanceId, u"SN0001");
    EXPECT_EQ(WdfPdoGetParent(child), device_);

    // object points at the record itself, so the copy a query returns can be traced back to this
    // record.
    Record record{};
    record.header.Size = sizeof record;
    record.header.Version = 0x202;
    record.header.Context = &references;
    record.header.InterfaceReference = reference;
    record.header.InterfaceDereference = dereference;
    record.object = &record;
    WDF_QUERY_INTERFACE_CONFIG config;
    WDF_QUERY_INTERFACE_CONFIG_INIT(&config, &record.header, &kInterfaceType, nullptr);
    ASSERT_EQ(WdfDeviceAddQueryInterface(child, &config), STATUS_SUCCESS);
    // A second add with the same interface GUID on the same device collides.
    EXPECT_EQ(WdfDeviceAddQueryInterface(child, &config), STATUS_OBJECT_NAME_COLLISION);
    // Clearing the field after the add must not reach queries: asked.object still equals &record
    // below, so the copy was taken at add time.
    record.object = nullptr;  // the framework kept its own copy

    // Reset so that only the query's reference call is counted.
    references = 0;
    Record asked{};
    EXPECT_EQ(fxChild->queryInterface(kInterfaceType, &asked, sizeof asked, 0x202), STATUS_SUCCESS);
    EXPECT_EQ(asked.object, &record);
    // Size comes back as the caller's buffer size, here 40.
    EXPECT_EQ(asked.header.Size, sizeof asked);
    EXPECT_EQ(references, 1);
    // 24 is less than the 40-byte record, so the framework refuses it.
    EXPECT_EQ(fxChild->queryInterface(kInterfaceType, &asked, 24, 0x202), STATUS_BUFFER_TOO_SMALL);
    GUID other = kInterfaceType;
    // The GUID differs only in Data2, so no interface matches.
    other.Data2 = 0;
    EXPECT_EQ(fxChild->queryInterface(other, &asked, sizeof asked, 0x202), STATUS_NOT_SUPPORTED);

    // Reported missing from dispatch level (under the driver's locks); PnP removes it later.
    WDF_DEVICE_STATE state;
    // The state change is made at DISPATCH_LEVEL, so the removal is deferred. The child is still
    // listed until the fixture clock advances.
    WDF_DEVICE_STATE_INIT(&state);
    state.Removed = WdfTrue;
    {
        hv::wdf::IrqlScope dispatch(DISPATCH_LEVEL);
        WdfDeviceSetDeviceState(child, &state);
    }
    EXPECT_EQ(fxDevice_->children().size(), 1u);
    // Advancing one millisecond runs the deferred removal, after which the child's handle is gone.
    clock_.advanceBy(hv::kclock::kMillisecond);
    EXPECT_TRUE(fxDevice_->children().empty());
    EXPECT_FALSE(hv::wdf::isLiveHandle(child));
}

// A child that was never added with WdfFdoAddStaticChild can be deleted by the driver directly.
TEST_F(ChildDevices, TheDriverMayDeleteAChildItHasNotHandedOver) {
    WDFDEVICE child = makeChild(u"SN0002", false);
    WdfObjectDelete(child);
    EXPECT_FALSE(hv::wdf::isLiveHandle(child));
    // Without a device id the create fails. The test then frees the init record itself.
    PWDFDEVICE_INIT init = WdfPdoInitAllocate(device_);
    WDFDEVICE none;
    EXPECT_EQ(WdfDeviceCreate(&init, WDF_NO_OBJECT_ATTRIBUTES, &none), STATUS_INVALID_DEVICE_STATE)
        << "a child needs a device id";
    WdfDeviceInitFree(init);
    makeChild(u"SN0003", true);  // goes with the parent at teardown
}

// A parent that reports its child missing from its own release of the hardware, as a driver does
// when it is removed: the child goes with the parent, and nothing is left to run later that could
// refer to the parent once it is gone.
WDFDEVICE childToReport = nullptr;

// Release-hardware callback that reports childToReport as removed, if one is set.
NTSTATUS reportChildAtRelease(WDFDEVICE, WDFCMRESLIST) {
    if (childToReport) {
        WDF_DEVICE_STATE state;
        WDF_DEVICE_STATE_INIT(&state);
        state.Removed = WdfTrue;
        WdfDeviceSetDeviceState(childToReport, &state);
    }
    return STATUS_SUCCESS;
}

class ChildReportedByARemovedParent : public ChildDevices {
protected:
    // The PnP callbacks must be set before the base SetUp, which creates the device from init_.
    void SetUp() override {
        init_.hasPnpCallbacks = true;
        init_.pnp.EvtDeviceReleaseHardware = reportChildAtRelease;
        ChildDevices::SetUp();
    }
    void TearDown() override {
        // Cleared so the global does not carry over into other tests.
        childToReport = nullptr;
        ChildDevices::TearDown();
    }
};

TEST_F(ChildReportedByARemovedParent, GoesWithTheParentAndLeavesNoWorkBehind) {
    childToReport = makeChild(u"SN0004", true);
    // -1 means the clock has nothing scheduled before the removal.
    ASSERT_EQ(clock_.nextDue(), hv::kclock::Nanos(-1));
    // Surprise removal runs the release callback, which reports the child missing. The child must
    // go at once, with no timed removal left queued.
    fxDevice_->surpriseRemove();
    EXPECT_TRUE(fxDevice_->children().empty());
    EXPECT_FALSE(hv::wdf::isLiveHandle(childToReport));
    EXPECT_EQ(clock_.nextDue(), hv::kclock::Nanos(-1)) << "no removal is left to run for the gone parent";
}

}  // namespace
}  // namespace hv::wdf::test
