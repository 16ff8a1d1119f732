// The run-time personality's plumbing to the bus and its control surface.
#include <device/velmo_device.h>

namespace hv::device {
namespace {

// Cap on the run-time request log. Once it is reached, log drops the oldest record before
// appending, so the log keeps the latest 4096.
constexpr std::size_t kRequestLogLimit = 4096;

}  // namespace

// Wraps the layout in a new flash and delegates, so a device built this way starts from whatever
// startup settings and feature level a fresh VelmoFlash holds.
VelmoDevice::VelmoDevice(VelmoLayout layout) : VelmoDevice(std::make_shared<VelmoFlash>(std::move(layout))) {}

// The flash is shared with whichever personality comes next (leaveBus passes flash_ on), so stored
// state survives re-enumeration; the copies below are taken under the flash's lock.
VelmoDevice::VelmoDevice(std::shared_ptr<VelmoFlash> flash) : flash_(std::move(flash)), dfu_(flash_, false) {
    std::lock_guard guard(flash_->lock);
    layout_ = flash_->layout;
    current_ = flash_->startup;  // power-up: the stored configuration
    // startupEdit_ is the working copy that vendor requests change; only kStoreStartupRequest
    // writes it back to flash.
    startupEdit_ = flash_->startup;
    featureLevel_ = flash_->featureLevel;
}

// Clearing leaving_ lets leaveBus act once more on this attachment; seeding lastMicroframe_ from
// the port makes now() meaningful before any isochronous callback arrives.
void VelmoDevice::attached(usb::Port* port) {
    std::lock_guard guard(lock_);
    port_ = port;
    leaving_ = false;
    lastMicroframe_ = port->currentMicroframe();
}

// Back to unconfigured: configuration and both alternates drop to 0, both streams stop at the last
// known microframe, and queued interrupt notifications are dropped. The request log and MIDI
// queues are kept.
void VelmoDevice::detached() {
    std::lock_guard guard(lock_);
    port_ = nullptr;
    configuration_ = 0;
    audioOutAlternate_ = audioInAlternate_ = 0;
    audio_.setInputStreaming(false, lastMicroframe_);
    audio_.setOutputStreaming(false, lastMicroframe_);
    interrupts_.clear();
}

bool VelmoDevice::attachedToBus() const {
    std::lock_guard guard(lock_);
    return port_ != nullptr;
}

// Only as current as the latest attached, advanceTo, isoIn or isoOut; it is the stamp used for
// stream starts, stops and rate changes.
usb::Microframe VelmoDevice::now() const {
    return lastMicroframe_;
}

// Called from control with lock_ already held. Each record copies the data stage and stamps the
// request with lastMicroframe_.
void VelmoDevice::log(const USB_DEFAULT_PIPE_SETUP_PACKET& setup, std::span<const std::uint8_t> data,
                      bool stalled) {
    if (requestLog_.size() >= kRequestLogLimit) requestLog_.pop_front();
    requestLog_.push_back({setup, {data.begin(), data.end()}, stalled, lastMicroframe_});
}

bool VelmoDevice::busy() const {
    std::lock_guard guard(lock_);
    return audio_.busy();
}

void VelmoDevice::advanceTo(usb::Microframe m) {
    std::lock_guard guard(lock_);
    lastMicroframe_ = m;
    audio_.advanceTo(m);
}

// Serves data only while alternate 1 is selected on the matching streaming interface; otherwise
// the packet is empty (0 bytes). Feedback belongs to the output stream, so it follows
// audioOutAlternate_.
std::uint32_t VelmoDevice::isoIn(std::uint8_t endpoint, usb::Microframe m, std::span<std::uint8_t> packet) {
    std::lock_guard guard(lock_);
    lastMicroframe_ = m;
    if (endpoint == kAudioInEndpoint && audioInAlternate_ == 1) return audio_.produceIn(m, packet);
    if (endpoint == kFeedbackEndpoint && audioOutAlternate_ == 1) return audio_.feedback(packet);
    return 0;
}

// Output packets arriving while alternate 0 is selected are dropped.
void VelmoDevice::isoOut(std::uint8_t endpoint, usb::Microframe m, std::span<const std::uint8_t> packet) {
    std::lock_guard guard(lock_);
    lastMicroframe_ = m;
    if (endpoint == kAudioOutEndpoint && audioOutAlternate_ == 1) audio_.consumeOut(m, packet);
}

// Interrupt notifications go out one 6-byte entry per transaction. An empty queue or a short
// buffer NAKs and leaves the entry queued. Any other endpoint, or an endpoint the layout lacks,
// stalls.
usb::Handshake VelmoDevice::bulkIn(std::uint8_t endpoint, std::span<std::uint8_t> buffer,
                                   std::uint32_t& length) {
    std::lock_guard guard(lock_);
    length = 0;
    if (endpoint == kInterruptEndpoint && layout_.interruptEndpoint) {
        if (interrupts_.empty() || buffer.size() < 6) return usb::Handshake::Nak;
        std::copy(interrupts_.front().begin(), interrupts_.front().end(), buffer.begin());
        interrupts_.pop_front();
        length = 6;
        return usb::Handshake::Ack;
    }
    if (endpoint == kMidiInEndpoint && layout_.midiBulkIn) {
        if (midiToHost_.empty() || buffer.size() < 4) return usb::Handshake::Nak;
        // Packs whole 4-byte event packets while both the buffer and kMidiMaxPacket have room. For
        // example, a 64-byte buffer with 20 queued packets takes 16, if kMidiMaxPacket allows 64,
        // and leaves 4 queued.
        while (!midiToHost_.empty() && length + 4 <= buffer.size() && length + 4 <= kMidiMaxPacket) {
            std::copy(midiToHost_.front().begin(), midiToHost_.front().end(), buffer.begin() + length);
            midiToHost_.pop_front();
            length += 4;
        }
        return usb::Handshake::Ack;
    }
    return usb::Handshake::Stall;
}

// Each transfer becomes one group of 4-byte packets; trailing bytes short of 4 are ignored.
// Packets that decode to no bytes are still counted and grouped but not kept as messages.
usb::Handshake VelmoDevice::bulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> data) {
    std::lock_guard guard(lock_);
    if (endpoint != kMidiOutEndpoint) return usb::Handshake::Stall;
    std::vector<MidiPacket>& transfer = midiTransfersReceived_.emplace_back();
    for (std::size_t at = 0; at + 4 <= data.size(); at += 4) {
        MidiPacket p{data[at], data[at + 1], data[at + 2], data[at + 3]};
        transfer.push_back(p);
        ++midiPacketsReceived_;
        MidiMessage m = decodeMidiPacket(p);
        if (!m.bytes.empty()) midiReceived_.push_back(std::move(m));
    }
    return usb::Handshake::Ack;
}

// A no-op while detached or while a switch is already pending. The next personality, DFU or a
// fresh run-time device, gets the same flash.
void VelmoDevice::leaveBus(bool dfuMode) {
    if (!port_ || leaving_) return;
    leaving_ = true;
    std::shared_ptr<usb::Function> next;
    if (dfuMode)
        next = std::make_shared<VelmoDfuDevice>(flash_);
    else
        next = std::make_shared<VelmoDevice>(flash_);
    port_->leaveBus(kReenumerationDelay, std::move(next));
}

// --- control surface ---

void VelmoDevice::setPpm(double ppm) {
    std::lock_guard guard(lock_);
    // The change starts at the next microframe, so the current microframe keeps its frame count.
    audio_.setPpm(ppm, lastMicroframe_ + 1);
}

void VelmoDevice::setSource(SignalSource source) {
    std::lock_guard guard(lock_);
    audio_.setSource(std::move(source));
}

void VelmoDevice::setLoopback(bool on, std::uint32_t delayFrames) {
    std::lock_guard guard(lock_);
    audio_.setLoopback(on, delayFrames);
}

bool VelmoDevice::startRecording(const std::string& path) {
    std::lock_guard guard(lock_);
    // The file takes the clock's rate at the moment recording starts.
    return audio_.sink().startRecording(path, audio_.clock().rate());
}

void VelmoDevice::stopRecording() {
    std::lock_guard guard(lock_);
    audio_.sink().stopRecording();
}

// Kept in the device and in the flash, so a run-time device created after re-enumeration reads the
// same level. lock_ is taken before the flash lock, the same order state() and vendorRequest use.
void VelmoDevice::setFeatureLevel(std::uint8_t level) {
    std::lock_guard guard(lock_);
    featureLevel_ = level;
    std::lock_guard flash(flash_->lock);
    flash_->featureLevel = level;
}

void VelmoDevice::sendMidi(std::uint8_t cable, std::span<const std::uint8_t> bytes) {
    std::lock_guard guard(lock_);
    for (auto& p : encodeMidi(cable, bytes)) midiToHost_.push_back(p);
    // Wakes the port so a pending bulk IN can pick up the new packets.
    if (port_) port_->wake();
}

std::vector<MidiMessage> VelmoDevice::midiReceived() const {
    std::lock_guard guard(lock_);
    return midiReceived_;
}

// midiPacketsReceived_ is left alone; resetCounters clears it.
void VelmoDevice::clearMidiReceived() {
    std::lock_guard guard(lock_);
    midiReceived_.clear();
    midiTransfersReceived_.clear();
}

std::vector<std::vector<MidiPacket>> VelmoDevice::midiTransfersReceived() const {
    std::lock_guard guard(lock_);
    return midiTransfersReceived_;
}

void VelmoDevice::sendMidiPackets(std::span<const MidiPacket> packets) {
    std::lock_guard guard(lock_);
    midiToHost_.insert(midiToHost_.end(), packets.begin(), packets.end());
    if (port_) port_->wake();
}

std::vector<RequestRecord> VelmoDevice::requestLog() const {
    std::lock_guard guard(lock_);
    return {requestLog_.begin(), requestLog_.end()};
}

void VelmoDevice::clearRequestLog() {
    std::lock_guard guard(lock_);
    requestLog_.clear();
}

// The request log and the MIDI lists are not touched.
void VelmoDevice::resetCounters() {
    std::lock_guard guard(lock_);
    audio_.resetCounters();
    midiPacketsReceived_ = 0;
    startupRequests_ = 0;
}

// One snapshot under lock_. startup is what the flash stores now, while startupEdit is the unsaved
// working copy.
VelmoState VelmoDevice::state() const {
    std::lock_guard guard(lock_);
    VelmoState s;
    s.configuration = configuration_;
    s.audioOutAlternate = audioOutAlternate_;
    s.audioInAlternate = audioInAlternate_;
    s.sampleRate = audio_.clock().rate();
    s.ppm = audio_.clock().ppm();
    s.current = current_;
    {
        std::lock_guard flash(flash_->lock);
        s.startup = flash_->startup;
    }
    s.startupEdit = startupEdit_;
    s.featureLevel = featureLevel_;
    s.startupRequests = startupRequests_;
    s.audio = audio_.counters();
    s.fifoLevel = audio_.fifoLevel();
    s.playing = audio_.playing();
    s.sinkFrames = audio_.sink().frames();
    s.sinkGaps = audio_.sink().gaps();
    s.midiPacketsReceived = midiPacketsReceived_;
    s.midiPacketsPending = midiToHost_.size();
    s.loopback = audio_.loopback();
    s.loopbackDelay = audio_.loopbackDelay();
    s.recording = audio_.sink().recording();
    return s;
}

}  // namespace hv::device
