// A host process for the settings dialog's tests: the driver host with an audio interface of the
// device access layer's test driver, and a driver object made as the module's class factory makes
// it, which starts the module's libraries on the test's thread (the null display). The dialog
// runs modally on that thread; `whileOpen` acts inside its modal loop and then closes it as the
// Escape key would.
#pragma once

#include "com_machine.h"
#include "test_host.h"

#include <asio_config_dialog.h>
#include <asio_driver.h>
#include <driver_ids.h>
#include <library_init.h>

#include <win32/windows.h>

#include <gtest/gtest.h>

#include <functional>

namespace asiotest {

class DialogMachine : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(machine_.startHost());
        setModuleInstance(GetModuleHandleW(nullptr));
    }
    void TearDown() override {
        if (driver_) driver_->Release();
        driver_ = nullptr;
        EXPECT_EQ(libraryInitCount(), 0) << "the driver object is gone and the libraries stopped";
        setModuleInstance(nullptr);
    }

    // A driver object as a host gets it from the factory: one reference, the host's.
    void createDriver() {
        HRESULT result = E_FAIL;
        CUnknown* object = ASIODriver::createInstance(nullptr, &result);
        ASSERT_NE(object, nullptr);
        object->NonDelegatingAddRef();
        void* asio = nullptr;
        ASSERT_EQ(object->NonDelegatingQueryInterface(CLSID_HvVelmoAsio, &asio), S_OK);
        object->NonDelegatingRelease();
        driver_ = static_cast<IASIO*>(asio);
    }

    void plugAndInit() {
        ASSERT_TRUE(machine_.plugAudioInterface());
        ASSERT_NO_FATAL_FAILURE(createDriver());
        ASSERT_EQ(driver_->init(nullptr), ASIOTrue);
    }

    DriverCore& core() { return static_cast<ASIODriver*>(driver_)->core(); }

    // Runs controlPanel; `whileOpen` gets the open dialog inside its modal loop, after which the
    // dialog is cancelled. Fails the test when the dialog never opened.
    ASIOError runPanel(const std::function<void(ASIOConfigDialog&)>& whileOpen) {
        active() = this;
        whileOpen_ = whileOpen;
        opened_ = false;
        const UINT_PTR timer = SetTimer(nullptr, 0, 1, &DialogMachine::onTimer);
        const ASIOError result = driver_ ? driver_->controlPanel() : ASE_NotPresent;
        KillTimer(nullptr, timer);
        active() = nullptr;
        return result;
    }
    bool dialogOpened() const { return opened_; }

    ComMachine machine_;
    TestHost host_;
    IASIO* driver_ = nullptr;

private:
    static DialogMachine*& active() {
        static DialogMachine* machine = nullptr;
        return machine;
    }
    static void onTimer(HWND, UINT, UINT_PTR timer, DWORD) {
        DialogMachine* self = active();
        if (!self || self->opened_ || !self->driver_) return;
        ASIOConfigDialog* dialog = static_cast<ASIODriver*>(self->driver_)->core().openDialog();
        if (!dialog || !dialog->getWindowHandle()) return;
        KillTimer(nullptr, timer);
        self->opened_ = true;
        const HWND window = dialog->getWindowHandle();
        if (self->whileOpen_) self->whileOpen_(*dialog);
        PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    }

    std::function<void(ASIOConfigDialog&)> whileOpen_;
    bool opened_ = false;
};

}  // namespace asiotest
