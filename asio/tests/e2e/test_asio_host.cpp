#include "test_asio_host.h"

#include <win32/objbase.h>

#include <thread>

namespace asiotest {

namespace {

// ASIO callbacks carry no context: one host streams at a time.
std::atomic<TestAsioHost*> activeHost{nullptr};

std::u16string registryText(HKEY root, const char16_t* path, const char16_t* name) {
    HKEY key;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    char16_t value[128] = {};
    DWORD size = sizeof value - sizeof value[0];
    DWORD type = 0;
    const LSTATUS rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_SZ ? std::u16string(value) : std::u16string();
}

}  // namespace

TestAsioHost::TestAsioHost()
    : asioCallbacks_{&TestAsioHost::onBufferSwitch, &TestAsioHost::onSampleRateDidChange,
                     &TestAsioHost::onAsioMessage, &TestAsioHost::onBufferSwitchTimeInfo},
      requestEvent_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    comStarted_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    activeHost.store(this);
}

TestAsioHost::~TestAsioHost() {
    if (driver_) {
        stopAndDispose();
        driver_->Release();
    }
    activeHost.store(nullptr);
    if (requestEvent_) CloseHandle(requestEvent_);
    if (comStarted_) {
        CoFreeUnusedLibraries();
        CoUninitialize();
    }
}

bool TestAsioHost::load(std::string* error) {
    const std::u16string text = registryText(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ASIO\\Korvane Velmo", u"CLSID");
    CLSID clsid{};
    if (text.empty() || FAILED(CLSIDFromString(text.c_str(), &clsid))) {
        if (error) *error = "the driver is not registered";
        return false;
    }
    void* object = nullptr;
    // Hosts pass the class id as the interface id too.
    const HRESULT result = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, clsid, &object);
    if (FAILED(result) || !object) {
        if (error) *error = "CoCreateInstance failed with " + std::to_string(result);
        return false;
    }
    driver_ = static_cast<IASIO*>(object);
    return true;
}

std::string TestAsioHost::errorMessage() const {
    char text[124] = {};
    driver_->getErrorMessage(text);
    return text;
}

ASIOError TestAsioHost::createAndStart() {
    LONG minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    if (ASIOError e = driver_->getBufferSize(&minimum, &maximum, &preferred, &granularity); e != ASE_OK)
        return e;
    bufferSize_ = preferred;
    for (int c = 0; c < kChannels; ++c) {
        infos_[c] = {ASIOTrue, c, {nullptr, nullptr}};
        infos_[kChannels + c] = {ASIOFalse, c, {nullptr, nullptr}};
    }
    {
        std::lock_guard guard(streamLock_);
        position_ = 0;
        loopback_.restart();
    }
    if (ASIOError e = driver_->createBuffers(infos_, 2 * kChannels, preferred, &asioCallbacks_); e != ASE_OK)
        return e;
    driver_->getLatencies(&inputLatency_, &outputLatency_);
    if (ASIOError e = driver_->start(); e != ASE_OK) {
        driver_->disposeBuffers();
        return e;
    }
    streaming_ = true;
    return ASE_OK;
}

void TestAsioHost::stopAndDispose() {
    if (!streaming_) return;
    driver_->stop();
    driver_->disposeBuffers();
    streaming_ = false;
}

bool TestAsioHost::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (MsgWaitForMultipleObjects(1, &requestEvent_, FALSE, 2, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        if (resetWanted_.exchange(false) && streaming_) {
            stopAndDispose();
            ++restarts_;
            if (ASIOError e = createAndStart(); e != ASE_OK)
                restartError_ = "the restart failed with " + std::to_string(e);
        }
    }
    return true;
}

LoopbackCheck TestAsioHost::loopback() const {
    std::lock_guard guard(streamLock_);
    return loopback_;
}

std::vector<double> TestAsioHost::rateChanges() const {
    std::lock_guard guard(streamLock_);
    return rates_;
}

void TestAsioHost::onBufferSwitch(LONG half, ASIOBool) {
    if (TestAsioHost* host = activeHost.load()) host->process(half);
}

ASIOTime* TestAsioHost::onBufferSwitchTimeInfo(ASIOTime*, LONG half, ASIOBool) {
    if (TestAsioHost* host = activeHost.load()) host->process(half);
    return nullptr;
}

void TestAsioHost::onSampleRateDidChange(ASIOSampleRate rate) {
    if (TestAsioHost* host = activeHost.load()) {
        std::lock_guard guard(host->streamLock_);
        host->rates_.push_back(rate);
    }
}

LONG TestAsioHost::onAsioMessage(LONG selector, LONG value, void*, double*) {
    TestAsioHost* host = activeHost.load();
    if (!host) return 0;
    switch (selector) {
        case kAsioSelectorSupported:
            return value == kAsioEngineVersion || value == kAsioResetRequest ||
                           value == kAsioBufferSizeChange || value == kAsioSupportsTimeInfo
                       ? 1
                       : 0;
        case kAsioEngineVersion:
            return 2;
        case kAsioSupportsTimeInfo:
            return 1;
        case kAsioResetRequest:
            ++host->resetRequests_;
            break;
        case kAsioBufferSizeChange:
            ++host->bufferSizeChanges_;
            break;
        default:
            return 0;
    }
    // Never inside the driver's callback: the host's own thread restarts.
    host->resetWanted_.store(true);
    SetEvent(host->requestEvent_);
    return 1;
}

void TestAsioHost::process(LONG half) {
    if (const std::int64_t hold = holdNext_.exchange(0); hold > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(hold));
    std::lock_guard guard(streamLock_);
    const auto size = static_cast<std::uint32_t>(bufferSize_);
    for (int c = 0; c < kChannels; ++c) {
        loopback_.take(c, static_cast<const std::int32_t*>(infos_[c].buffers[half]), size);
        auto* output = static_cast<std::int32_t*>(infos_[kChannels + c].buffers[half]);
        for (std::uint32_t f = 0; f < size; ++f) output[f] = patternWord(c, position_ + f);
    }
    position_ += size;
    callbacks_.fetch_add(1);
}

}  // namespace asiotest
