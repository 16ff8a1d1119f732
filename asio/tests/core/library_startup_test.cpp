// The DLL's lazy, counted start-up of its libraries, with the module object and the multimedia
// scheduler binding it brings up, and the registration functions on their own.
#include <library_init.h>
#include <main_module.h>
#include <mmcss.h>
#include <server_registration.h>

#include <gp/init.h>
#include <uia/application.h>

#include <hvtest/temp_root.h>

#include <win32/windows.h>

#include <gtest/gtest.h>

namespace {

class LibraryStartup : public testing::Test {
protected:
    // Releases until the count is zero, so a test that fails while holding users leaves the
    // libraries stopped for the next test.
    void TearDown() override {
        while (libraryInitCount() > 0) releaseLibraryInit();
        setModuleInstance(nullptr);
    }

    hv::test::TempRoot root_{"hvasio"};
};

TEST_F(LibraryStartup, NeedsTheModuleInstance) {
    setModuleInstance(nullptr);
    // Without a module instance the first acquire fails and starts nothing.
    EXPECT_FALSE(acquireLibraryInit());
    EXPECT_EQ(libraryInitCount(), 0);
    EXPECT_FALSE(HV::GP::isInitialized());
}

TEST_F(LibraryStartup, TheFirstUserStartsTheLibrariesAndTheLastStopsThem) {
    setModuleInstance(GetModuleHandleW(nullptr));
    // Two rounds show the libraries start again after a full stop.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first start-up" : "a later start-up");
        ASSERT_TRUE(acquireLibraryInit());
        EXPECT_EQ(libraryInitCount(), 1);
        EXPECT_TRUE(HV::GP::isInitialized());
        EXPECT_EQ(HV::GP::applicationCode(), HV::GP::makeApplicationCode('H', 'v', 'A', 'S'));
        EXPECT_EQ(std::u16string(HV::GP::libraryCaption()), u"ASIO");
        EXPECT_TRUE(Mmcss::isLoaded());
        EXPECT_TRUE(mainModule().hasApplication());
        EXPECT_NE(HV::UIA::Application::instance(), nullptr);
        EXPECT_FALSE(mainModule().getModulePath().full().empty())
            << "the module's path came from its instance";

        // A second user does not start anything again (a second start would stop the process).
        ASSERT_TRUE(acquireLibraryInit());
        EXPECT_EQ(libraryInitCount(), 2);
        // Dropping from two users to one leaves the libraries running.
        releaseLibraryInit();
        EXPECT_TRUE(HV::GP::isInitialized());

        releaseLibraryInit();
        EXPECT_EQ(libraryInitCount(), 0);
        EXPECT_FALSE(HV::GP::isInitialized());
        EXPECT_FALSE(Mmcss::isLoaded());
        EXPECT_FALSE(mainModule().hasApplication());
        EXPECT_TRUE(mainModule().getModulePath().full().empty());
    }
    releaseLibraryInit();
    EXPECT_EQ(libraryInitCount(), 0) << "a release without a user changes nothing";
}

TEST_F(LibraryStartup, RegistrationNeedsTheLoadedModule) {
    const CLSID clsid = {0x01234567, 0x89AB, 0xCDEF, {0, 1, 2, 3, 4, 5, 6, 7}};
    // Both calls return kRegisterNoModule when the named module is not loaded in the process.
    EXPECT_EQ(registerServer(clsid, "no-such-module.so", "d", "n", "Apartment"), kRegisterNoModule);
    EXPECT_EQ(unregisterServer(clsid, "no-such-module.so", "n"), kRegisterNoModule);
}

TEST_F(LibraryStartup, DeletingAKeyTreeTakesChildrenBeforeParents) {
    HKEY key;
    for (const char* path : {"SOFTWARE\\HvTree\\A\\B\\C", "SOFTWARE\\HvTree\\A\\D", "SOFTWARE\\HvTree\\E"}) {
        ASSERT_EQ(
            RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // Deletes A with B, C and D below it and returns 0, while the sibling E stays.
    EXPECT_EQ(deleteKeyTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\HvTree", "A"), 0);
    EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\HvTree\\A", 0, KEY_READ, &key), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\HvTree\\E", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    // -1 when the child is gone or the parent does not exist.
    EXPECT_EQ(deleteKeyTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\HvTree", "A"), -1) << "nothing to delete";
    EXPECT_EQ(deleteKeyTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\NoSuchParent", "A"), -1);
}

}  // namespace
