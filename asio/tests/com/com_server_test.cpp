// The module's COM server as a host sees it: the class object, the factory, aggregation, lock
// counts and unload readiness.
#include "com_machine.h"

#include <asio/asio.h>

#include <win32/libloaderapi.h>
#include <win32/objbase.h>
#include <win32/winerror.h>

#include <gtest/gtest.h>

namespace asiotest {
namespace {

// {0D5B29B4-1B7C-4B4E-9A52-8C1F3E2A6D01}: a class this server does not have.
constexpr CLSID kOtherClsid = {0x0D5B29B4, 0x1B7C, 0x4B4E, {0x9A, 0x52, 0x8C, 0x1F, 0x3E, 0x2A, 0x6D, 0x01}};

class ComServer : public testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryW(ComMachine::moduleWidePath().c_str());
        ASSERT_NE(module_, nullptr) << GetLastError();
        getClassObject_ = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module_, "DllGetClassObject"));
        canUnloadNow_ = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module_, "DllCanUnloadNow"));
        ASSERT_NE(getClassObject_, nullptr);
        ASSERT_NE(canUnloadNow_, nullptr);
    }
    void TearDown() override {
        if (module_) FreeLibrary(module_);
    }

    IClassFactory* factory() {
        void* object = nullptr;
        EXPECT_EQ(getClassObject_(kDriverClsid, IID_IClassFactory, &object), S_OK);
        return static_cast<IClassFactory*>(object);
    }

    ComMachine machine_;
    HMODULE module_ = nullptr;
    LPFNGETCLASSOBJECT getClassObject_ = nullptr;
    LPFNCANUNLOADNOW canUnloadNow_ = nullptr;
};

TEST_F(ComServer, TheModuleShowsOnlyItsEntryPoints) {
    for (const char* name :
         {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"})
        EXPECT_NE(GetProcAddress(module_, name), nullptr) << name;
    for (const char* name :
         {"_ZN2HV2GP4initEjPKDsjj", "acquireLibraryInit", "ASIODriver", "_Z17acquireLibraryInitv"})
        EXPECT_EQ(GetProcAddress(module_, name), nullptr) << name;
}

TEST_F(ComServer, ClassObjects) {
    const IID kSomeInterface = kOtherClsid;
    const struct {
        const char* what;
        const CLSID* clsid;
        const IID* iid;
        HRESULT result;
    } cases[] = {
        {"the factory", &kDriverClsid, &IID_IClassFactory, S_OK},
        {"its unknown", &kDriverClsid, &IID_IUnknown, S_OK},
        {"another class", &kOtherClsid, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"another interface", &kDriverClsid, &kSomeInterface, E_NOINTERFACE},
        {"the driver's interface from the class object", &kDriverClsid, &kDriverClsid, E_NOINTERFACE},
    };
    for (const auto& c : cases) {
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(getClassObject_(*c.clsid, *c.iid, &object), c.result) << c.what;
        if (c.result == S_OK) {
            ASSERT_NE(object, nullptr);
            auto* unknown = static_cast<IUnknown*>(object);
            EXPECT_EQ(unknown->AddRef(), 2u) << c.what << ": handed out with one reference";
            EXPECT_EQ(unknown->Release(), 1u);
            EXPECT_EQ(unknown->Release(), 0u);
        } else {
            EXPECT_EQ(object, nullptr) << c.what;
        }
    }
    EXPECT_EQ(getClassObject_(kDriverClsid, IID_IClassFactory, nullptr), E_POINTER);
    EXPECT_EQ(canUnloadNow_(), S_OK) << "class objects do not hold the server";
}

TEST_F(ComServer, TheFactoryCreatesDriversAndAnswersQueries) {
    IClassFactory* classFactory = factory();
    ASSERT_NE(classFactory, nullptr);
    void* object = nullptr;
    EXPECT_EQ(classFactory->QueryInterface(IID_IUnknown, &object), S_OK);
    EXPECT_EQ(object, classFactory);
    static_cast<IUnknown*>(object)->Release();
    EXPECT_EQ(classFactory->QueryInterface(kDriverClsid, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(classFactory->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(classFactory->CreateInstance(nullptr, kDriverClsid, nullptr), E_POINTER);

    // A driver the host cannot use is made and dropped again.
    EXPECT_EQ(classFactory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(canUnloadNow_(), S_OK) << "nothing left alive";

    // Hosts ask for the driver's interface by its class id.
    ASSERT_EQ(classFactory->CreateInstance(nullptr, kDriverClsid, &object), S_OK);
    auto* driver = static_cast<IASIO*>(object);
    EXPECT_EQ(canUnloadNow_(), S_FALSE) << "a driver is alive";
    char name[32] = {};
    driver->getDriverName(name);
    EXPECT_STREQ(name, "Korvane Velmo");
    void* again = nullptr;
    EXPECT_EQ(driver->QueryInterface(kDriverClsid, &again), S_OK);
    EXPECT_EQ(again, driver);
    void* unknown = nullptr;
    EXPECT_EQ(driver->QueryInterface(IID_IUnknown, &unknown), S_OK);
    EXPECT_NE(unknown, nullptr);
    EXPECT_EQ(driver->QueryInterface(IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(static_cast<IUnknown*>(unknown)->Release(), 2u);
    EXPECT_EQ(driver->Release(), 1u);
    EXPECT_EQ(driver->Release(), 0u);
    EXPECT_EQ(canUnloadNow_(), S_OK);

    // A second driver object after the last one has gone starts the libraries again.
    ASSERT_EQ(classFactory->CreateInstance(nullptr, kDriverClsid, &object), S_OK);
    ASSERT_EQ(classFactory->CreateInstance(nullptr, kDriverClsid, &again), S_OK);
    static_cast<IASIO*>(object)->Release();
    static_cast<IASIO*>(again)->Release();
    classFactory->Release();
    EXPECT_EQ(canUnloadNow_(), S_OK);
}

TEST_F(ComServer, LockServerHoldsTheModule) {
    IClassFactory* classFactory = factory();
    ASSERT_NE(classFactory, nullptr);
    EXPECT_EQ(classFactory->LockServer(TRUE), S_OK);
    EXPECT_EQ(classFactory->LockServer(TRUE), S_OK);
    classFactory->Release();
    EXPECT_EQ(canUnloadNow_(), S_FALSE);
    classFactory = factory();
    EXPECT_EQ(classFactory->LockServer(FALSE), S_OK);
    EXPECT_EQ(canUnloadNow_(), S_FALSE) << "one lock left";
    EXPECT_EQ(classFactory->LockServer(FALSE), S_OK);
    EXPECT_EQ(canUnloadNow_(), S_OK);
    classFactory->Release();
}

// An object that aggregates the driver: it holds the driver's own unknown and counts the calls
// that the driver's interfaces delegate to it.
class Outer final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        ++queries;
        if (riid == IID_IUnknown) {
            *object = this;
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(riid, object) : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }

    IUnknown* inner = nullptr;
    ULONG references = 1;
    int queries = 0;
};

TEST_F(ComServer, AggregationHandsTheOuterObjectTheDriversOwnUnknown) {
    IClassFactory* classFactory = factory();
    ASSERT_NE(classFactory, nullptr);
    Outer outer;
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(classFactory->CreateInstance(&outer, kDriverClsid, &object), E_NOINTERFACE)
        << "an aggregated object only hands out its unknown";
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(canUnloadNow_(), S_OK);

    ASSERT_EQ(classFactory->CreateInstance(&outer, IID_IUnknown, &object), S_OK);
    outer.inner = static_cast<IUnknown*>(object);
    EXPECT_EQ(outer.references, 1u) << "the inner object's own count holds it";

    void* asio = nullptr;
    ASSERT_EQ(outer.inner->QueryInterface(kDriverClsid, &asio), S_OK);
    EXPECT_EQ(outer.references, 2u) << "an interface of the inner object counts on the outer one";
    auto* driver = static_cast<IASIO*>(asio);
    EXPECT_EQ(driver->getDriverVersion(), 0x40200);
    void* viaDriver = nullptr;
    const int queriesBefore = outer.queries;
    EXPECT_EQ(driver->QueryInterface(IID_IUnknown, &viaDriver), S_OK);
    EXPECT_EQ(viaDriver, &outer) << "the driver's IUnknown is the outer object's";
    EXPECT_EQ(outer.queries, queriesBefore + 1);
    outer.Release();
    driver->Release();
    EXPECT_EQ(outer.references, 1u);

    EXPECT_EQ(canUnloadNow_(), S_FALSE);
    EXPECT_EQ(outer.inner->Release(), 0u);
    EXPECT_EQ(canUnloadNow_(), S_OK);
    classFactory->Release();
}

}  // namespace
}  // namespace asiotest
