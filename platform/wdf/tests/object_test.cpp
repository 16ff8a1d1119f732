// Framework objects: typed contexts, parents and children, deletion order, references, handles.
#include "wdf_fixture.h"

#include <string>
#include <vector>

namespace hv::wdf::test {
namespace {

struct Counter {
    int value;
    char padding[60];
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(Counter, counterOf)

struct Label {
    char text[8];
};
WDF_DECLARE_CONTEXT_TYPE(Label)

std::vector<std::string> order;

void cleanupOf(WDFOBJECT object) {
    Label* label = WdfObjectGet_Label(object);
    order.push_back(std::string("cleanup ") + (label ? label->text : "?"));
}
void destroyOf(WDFOBJECT object) {
    Label* label = WdfObjectGet_Label(object);
    order.push_back(std::string("destroy ") + (label ? label->text : "?"));
}

WDFMEMORY makeLabelled(WDFOBJECT parent, const char* text) {
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, Label);
    attributes.ParentObject = parent;
    attributes.EvtCleanupCallback = cleanupOf;
    attributes.EvtDestroyCallback = destroyOf;
    WDFMEMORY memory = nullptr;
    EXPECT_EQ(WdfMemoryCreate(&attributes, NonPagedPoolNx, makePoolTag("TsOb"), 16, &memory, nullptr),
              STATUS_SUCCESS);
    std::strncpy(WdfObjectGet_Label(memory)->text, text, 7);
    return memory;
}

using Framework = FrameworkFixture;

TEST_F(Framework, TypedContextsAreZeroedFoundByTypeAndLeadBackToTheirObject) {
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, Counter);
    attributes.ParentObject = device_;
    WDFMEMORY memory;
    ASSERT_EQ(WdfMemoryCreate(&attributes, NonPagedPoolNx, 0, 32, &memory, nullptr), STATUS_SUCCESS);
    Counter* counter = counterOf(memory);
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->value, 0);
    EXPECT_EQ(WdfObjectGet_Label(memory), nullptr) << "a type the object has no context of";
    EXPECT_EQ(WdfObjectContextGetObject(counter), memory);

    WDF_OBJECT_ATTRIBUTES second;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&second, Label);
    PVOID label;
    ASSERT_EQ(WdfObjectAllocateContext(memory, &second, &label), STATUS_SUCCESS);
    EXPECT_EQ(WdfObjectGet_Label(memory), label);
    EXPECT_EQ(WdfObjectAllocateContext(memory, &second, &label), STATUS_OBJECT_NAME_COLLISION);
    EXPECT_EQ(counterOf(memory), counter) << "the first context stays where it was";

    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, Counter);
    attributes.ContextSizeOverride = 4096;
    attributes.ParentObject = device_;
    WDFMEMORY big;
    ASSERT_EQ(WdfMemoryCreate(&attributes, NonPagedPoolNx, 0, 32, &big, nullptr), STATUS_SUCCESS);
    std::memset(counterOf(big), 0x7F, 4096);  // the override is the context's size (ASan checks it)
    WdfObjectDelete(big);
    WdfObjectDelete(memory);
}

TEST_F(Framework, DeletionCleansChildrenBeforeTheParentAndReferencesDelayTheMemory) {
    order.clear();
    WDFMEMORY parent = makeLabelled(device_, "parent");
    WDFMEMORY first = makeLabelled(parent, "first");
    makeLabelled(parent, "second");
    makeLabelled(first, "grand");
    WdfObjectReference(first);
    WdfObjectDelete(parent);
    EXPECT_EQ(order, (std::vector<std::string>{"cleanup second", "destroy second", "cleanup grand",
                                               "destroy grand", "cleanup first", "cleanup parent"}));
    EXPECT_TRUE(hv::wdf::isLiveHandle(first)) << "a referenced child stays until the reference goes";
    EXPECT_TRUE(hv::wdf::isLiveHandle(parent)) << "and keeps its parent";
    order.clear();
    WdfObjectDereference(first);
    EXPECT_EQ(order, (std::vector<std::string>{"destroy first", "destroy parent"}));
    EXPECT_FALSE(hv::wdf::isLiveHandle(parent));
    EXPECT_EQ(hv::wdf::poolUsage(makePoolTag("TsOb")).liveBlocks, 0u) << "memory objects free their buffers";
}

TEST_F(Framework, MemoryObjectsCopyWithinTheirBuffer) {
    WDF_OBJECT_ATTRIBUTES attributes = childOf(device_);
    WDFMEMORY memory;
    PVOID buffer;
    ASSERT_EQ(WdfMemoryCreate(&attributes, NonPagedPoolNx, makePoolTag("TsMm"), 8, &memory, &buffer),
              STATUS_SUCCESS);
    EXPECT_EQ(hv::wdf::poolUsage(makePoolTag("TsMm")).liveBytes, 8u);
    char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(WdfMemoryCopyFromBuffer(memory, 2, bytes, 6), STATUS_SUCCESS);
    EXPECT_EQ(WdfMemoryCopyFromBuffer(memory, 3, bytes, 6), STATUS_BUFFER_TOO_SMALL);
    char out[4] = {};
    EXPECT_EQ(WdfMemoryCopyToBuffer(memory, 4, out, 4), STATUS_SUCCESS);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(WdfMemoryCopyToBuffer(memory, 9, out, 0), STATUS_BUFFER_TOO_SMALL);
    size_t size;
    EXPECT_EQ(WdfMemoryGetBuffer(memory, &size), buffer);
    EXPECT_EQ(size, 8u);
    WDFMEMORY zero;
    EXPECT_EQ(WdfMemoryCreate(&attributes, NonPagedPoolNx, 0, 0, &zero, nullptr), STATUS_INVALID_PARAMETER);
    WdfObjectDelete(memory);
    EXPECT_EQ(hv::wdf::poolUsage(makePoolTag("TsMm")).liveBlocks, 0u);
}

using FrameworkDeathTest = FrameworkFixture;

TEST_F(FrameworkDeathTest, BadHandlesStopTheSystem) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    WDF_OBJECT_ATTRIBUTES attributes = childOf(device_);
    WDFSPINLOCK lock;
    ASSERT_EQ(WdfSpinLockCreate(&attributes, &lock), STATUS_SUCCESS);
    EXPECT_DEATH(WdfTimerStart(reinterpret_cast<WDFTIMER>(lock), -10), "is a WDFSPINLOCK, not a WDFTIMER");
    EXPECT_DEATH(WdfObjectDelete(reinterpret_cast<WDFOBJECT>(0x1234)), "not a live framework handle");
    EXPECT_DEATH(WdfObjectDelete(driver_), "may not delete");
    // A handle found live a moment ago, and known so without the lock, is known dead once deleted.
    WdfSpinLockAcquire(lock);
    WdfSpinLockRelease(lock);
    WdfObjectDelete(lock);
    EXPECT_DEATH(WdfSpinLockAcquire(lock), "not a live framework handle");
}

}  // namespace
}  // namespace hv::wdf::test
