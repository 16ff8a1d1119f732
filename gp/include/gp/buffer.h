// An owned array with its element count, copied element by element; used for wide-character
// buffers handed to system calls.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>

namespace HV::GP {

template <class T>
class Buffer {
public:
    Buffer() = default;
    explicit Buffer(std::size_t count) : data_(count ? new T[count]() : nullptr), count_(count) {}
    Buffer(const Buffer& other) : Buffer(other.count_) { std::copy(other.begin(), other.end(), begin()); }
    Buffer(Buffer&& other) noexcept : data_(std::move(other.data_)), count_(other.count_) {
        other.count_ = 0;
    }
    Buffer& operator=(Buffer other) noexcept {
        std::swap(data_, other.data_);
        std::swap(count_, other.count_);
        return *this;
    }

    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    std::size_t size() const { return count_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T* begin() { return data_.get(); }
    T* end() { return data_.get() + count_; }
    const T* begin() const { return data_.get(); }
    const T* end() const { return data_.get() + count_; }

private:
    std::unique_ptr<T[]> data_;
    std::size_t count_ = 0;
};

}  // namespace HV::GP
