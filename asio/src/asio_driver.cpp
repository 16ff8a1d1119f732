#include "asio_driver.h"

#include "call_trace.h"
#include "driver_ids.h"
#include "library_init.h"

#include <win32/objbase.h>
#include <win32/winerror.h>

#include <new>

CUnknown* ASIODriver::createInstance(IUnknown* outer, HRESULT* result) {
    if (!acquireLibraryInit()) return nullptr;
    auto* driver = new (std::nothrow) ASIODriver(outer);
    if (!driver) {
        releaseLibraryInit();
        return nullptr;
    }
    if (result) *result = S_OK;
    return driver;
}

ASIODriver::ASIODriver(IUnknown* outer)
    : CUnknown(kFactoryName, outer), core_(std::make_unique<DriverCore>()) {}

ASIODriver::~ASIODriver() {
    // A host may release the driver while it streams. Its callbacks call back into this object
    // (getSamplePosition), so the streaming thread ends while the logic is still whole; then the
    // logic (the device and the libraries' objects) goes before the libraries themselves.
    core_->shutdown();
    core_.reset();
    releaseLibraryInit();
}

HRESULT ASIODriver::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, CLSID_HvVelmoAsio)) return getInterface(static_cast<IASIO*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
}

ASIOBool ASIODriver::init(void* systemHandle) {
    const ASIOBool result = core_->init();
    HV_TRACE_CALL("init(%p) -> %d", systemHandle, static_cast<int>(result));
    return result;
}

void ASIODriver::getDriverName(char* name) {
    core_->getDriverName(name);
    HV_TRACE_CALL("getDriverName -> \"%s\"", name ? name : "(null)");
}

LONG ASIODriver::getDriverVersion() {
    const LONG version = core_->getDriverVersion();
    HV_TRACE_CALL("getDriverVersion -> 0x%X", static_cast<unsigned>(version));
    return version;
}

void ASIODriver::getErrorMessage(char* text) {
    core_->getErrorMessage(text);
    HV_TRACE_CALL("getErrorMessage -> \"%s\"", text ? text : "(null)");
}

ASIOError ASIODriver::start() {
    const ASIOError result = core_->start();
    HV_TRACE_CALL("start -> %d", static_cast<int>(result));
    return result;
}

ASIOError ASIODriver::stop() {
    const ASIOError result = core_->stop();
    HV_TRACE_CALL("stop -> %d", static_cast<int>(result));
    return result;
}

ASIOError ASIODriver::getChannels(LONG* numInputChannels, LONG* numOutputChannels) {
    const ASIOError result = core_->getChannels(numInputChannels, numOutputChannels);
    HV_TRACE_CALL("getChannels -> %d (%d in, %d out)", static_cast<int>(result),
                  numInputChannels ? static_cast<int>(*numInputChannels) : -1,
                  numOutputChannels ? static_cast<int>(*numOutputChannels) : -1);
    return result;
}

ASIOError ASIODriver::getLatencies(LONG* inputLatency, LONG* outputLatency) {
    const ASIOError result = core_->getLatencies(inputLatency, outputLatency);
    HV_TRACE_CALL("getLatencies -> %d (in %d, out %d)", static_cast<int>(result),
                  inputLatency ? static_cast<int>(*inputLatency) : -1,
                  outputLatency ? static_cast<int>(*outputLatency) : -1);
    return result;
}

ASIOError ASIODriver::getBufferSize(LONG* minSize, LONG* maxSize, LONG* preferredSize, LONG* granularity) {
    const ASIOError result = core_->getBufferSize(minSize, maxSize, preferredSize, granularity);
    HV_TRACE_CALL("getBufferSize -> %d (preferred %d)", static_cast<int>(result),
                  preferredSize ? static_cast<int>(*preferredSize) : -1);
    return result;
}

ASIOError ASIODriver::canSampleRate(ASIOSampleRate rate) {
    const ASIOError result = core_->canSampleRate(rate);
    HV_TRACE_CALL("canSampleRate(%g) -> %d", rate, static_cast<int>(result));
    return result;
}

ASIOError ASIODriver::getSampleRate(ASIOSampleRate* rate) {
    const ASIOError result = core_->getSampleRate(rate);
    HV_TRACE_CALL("getSampleRate -> %d (%g)", static_cast<int>(result), rate ? *rate : 0.0);
    return result;
}

ASIOError ASIODriver::setSampleRate(ASIOSampleRate rate) {
    const ASIOError result = core_->setSampleRate(rate);
    HV_TRACE_CALL("setSampleRate(%g) -> %d", rate, static_cast<int>(result));
    return result;
}

ASIOError ASIODriver::getClockSources(ASIOClockSource* clocks, LONG* numSources) {
    const ASIOError result = core_->getClockSources(clocks, numSources);
    HV_TRACE_CALL("getClockSources -> %d", static_cast<int>(result));
    return result;
}

ASIOError ASIODriver::setClockSource(LONG reference) {
    const ASIOError result = core_->setClockSource(reference);
    HV_TRACE_CALL("setClockSource(%d) -> %d", static_cast<int>(reference), static_cast<int>(result));
    return result;
}

ASIOError ASIODriver::getSamplePosition(ASIOSamples* position, ASIOTimeStamp* timeStamp) {
    // Called once per period by many hosts: not traced.
    return core_->getSamplePosition(position, timeStamp);
}

ASIOError ASIODriver::getChannelInfo(ASIOChannelInfo* info) {
    const ASIOError result = core_->getChannelInfo(info);
    HV_TRACE_CALL("getChannelInfo(%d, %s) -> %d", info ? static_cast<int>(info->channel) : -1,
                  info && info->isInput ? "in" : "out", static_cast<int>(result));
    return result;
}

ASIOError ASIODriver::createBuffers(ASIOBufferInfo* bufferInfos, LONG numChannels, LONG bufferSize,
                                    ASIOCallbacks* callbacks) {
    const ASIOError result = core_->createBuffers(bufferInfos, numChannels, bufferSize, callbacks);
    HV_TRACE_CALL("createBuffers(%d channels, %d samples) -> %d", static_cast<int>(numChannels),
                  static_cast<int>(bufferSize), static_cast<int>(result));
    return result;
}

ASIOError ASIODriver::disposeBuffers() {
    const ASIOError result = core_->disposeBuffers();
    HV_TRACE_CALL("disposeBuffers -> %d", static_cast<int>(result));
    return result;
}

ASIOError ASIODriver::controlPanel() {
    // A host may release the driver while the dialog runs: the object stays until it is closed.
    NonDelegatingAddRef();
    const ASIOError result = core_->controlPanel();
    HV_TRACE_CALL("controlPanel -> %d", static_cast<int>(result));
    NonDelegatingRelease();  // the object may be gone from here on
    return result;
}

ASIOError ASIODriver::future(LONG selector, void* option) {
    const ASIOError result = core_->future(selector, option);
    HV_TRACE_CALL("future(%d) -> 0x%X", static_cast<int>(selector), static_cast<unsigned>(result));
    return result;
}

ASIOError ASIODriver::outputReady() {
    return core_->outputReady();
}
