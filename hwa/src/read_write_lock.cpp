#include <hwa/detail/read_write_lock.h>

namespace HV::HWA2::DETAIL {

ReadWriteLock::ReadWriteLock() {
    wakeWriter_.create();
    readers_.create(0);
    writers_.create();
}

ReadWriteLock::~ReadWriteLock() {
    writers_.destroy();
}

void ReadWriteLock::lockShared() {
    std::uint32_t word = word_.load(std::memory_order_relaxed);
    for (;;) {
        if ((word & kWriterBit) == 0) {
            if (word_.compare_exchange_weak(word, word + 1, std::memory_order_acquire,
                                            std::memory_order_relaxed))
                return;
            continue;
        }
        // The count of waiting readers changes in the same word as the writer bit, so a writer
        // that leaves meanwhile makes this exchange fail and the reader looks again.
        if (word_.compare_exchange_weak(word, word + kWaitingOne, std::memory_order_relaxed,
                                        std::memory_order_relaxed)) {
            readers_.wait();
            word = word_.load(std::memory_order_relaxed);
        }
    }
}

void ReadWriteLock::unlockShared() {
    const std::uint32_t before = word_.fetch_sub(1, std::memory_order_release);
    if ((before & kReaderMask) == 1 && (before & kWriterBit) != 0) wakeWriter_.set();
}

void ReadWriteLock::lock() {
    writers_.enter();
    word_.fetch_or(kWriterBit, std::memory_order_relaxed);
    // The event may hold a wake-up meant for an earlier writer; the count decides.
    while ((word_.load(std::memory_order_acquire) & kReaderMask) != 0) wakeWriter_.wait();
}

void ReadWriteLock::unlock() {
    std::uint32_t word = word_.load(std::memory_order_relaxed);
    std::uint32_t waiting = 0;
    for (;;) {
        waiting = (word & kWaitingMask) / kWaitingOne;
        const std::uint32_t next = word & ~(kWriterBit | kWaitingMask);
        if (word_.compare_exchange_weak(word, next, std::memory_order_release, std::memory_order_relaxed))
            break;
    }
    for (std::uint32_t i = 0; i < waiting; ++i) readers_.release();
    writers_.leave();
}

}  // namespace HV::HWA2::DETAIL
