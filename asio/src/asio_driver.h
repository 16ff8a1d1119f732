// The COM object an ASIO host creates: IASIO on the driver logic (DriverCore). Each IASIO call is
// traced with its arguments and result and handed to the logic; the object's IUnknown calls go
// to its owner (the outer object when aggregated). Every driver object holds one count of the
// DLL's library start-up from its creation to its destruction.
#pragma once

#include "cunknown.h"
#include "driver_core.h"

#include <asio/asio.h>

#include <memory>

class ASIODriver final : public IASIO, public CUnknown {
public:
    // The factory table's create function: starts the libraries (no object when they do not
    // start) and makes a driver object.
    static CUnknown* createInstance(IUnknown* outer, HRESULT* result);

    // The driver's class id gives IASIO; everything else as CUnknown.
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return getOwner()->QueryInterface(riid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return getOwner()->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return getOwner()->Release(); }

    ASIOBool init(void* systemHandle) override;
    void getDriverName(char* name) override;
    LONG getDriverVersion() override;
    void getErrorMessage(char* text) override;
    ASIOError start() override;
    ASIOError stop() override;
    ASIOError getChannels(LONG* numInputChannels, LONG* numOutputChannels) override;
    ASIOError getLatencies(LONG* inputLatency, LONG* outputLatency) override;
    ASIOError getBufferSize(LONG* minSize, LONG* maxSize, LONG* preferredSize, LONG* granularity) override;
    ASIOError canSampleRate(ASIOSampleRate rate) override;
    ASIOError getSampleRate(ASIOSampleRate* rate) override;
    ASIOError setSampleRate(ASIOSampleRate rate) override;
    ASIOError getClockSources(ASIOClockSource* clocks, LONG* numSources) override;
    ASIOError setClockSource(LONG reference) override;
    ASIOError getSamplePosition(ASIOSamples* position, ASIOTimeStamp* timeStamp) override;
    ASIOError getChannelInfo(ASIOChannelInfo* info) override;
    ASIOError createBuffers(ASIOBufferInfo* bufferInfos, LONG numChannels, LONG bufferSize,
                            ASIOCallbacks* callbacks) override;
    ASIOError disposeBuffers() override;
    ASIOError controlPanel() override;
    ASIOError future(LONG selector, void* option) override;
    ASIOError outputReady() override;

    DriverCore& core() { return *core_; }

private:
    explicit ASIODriver(IUnknown* outer);
    ~ASIODriver() override;

    std::unique_ptr<DriverCore> core_;
};
