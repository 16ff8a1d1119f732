// The extra bytes a window class or a window reserves (cbClsExtra, cbWndExtra): values of one
// width at any byte offset where they fit whole. An offset where they do not fit answers 0 with
// ERROR_INVALID_INDEX, as Get/SetClassLong and Get/SetWindowLong do.
#pragma once

#include <win32/internal/last_error.h>
#include <win32/winerror.h>

#include <cstring>
#include <vector>

namespace hv::win32::user {

template <class T>
bool extraBytesFit(const std::vector<unsigned char>& extra, int index) {
    return index >= 0 && static_cast<size_t>(index) + sizeof(T) <= extra.size();
}

template <class T>
T readExtraBytes(const std::vector<unsigned char>& extra, int index) {
    if (!extraBytesFit<T>(extra, index)) {
        setLastErrorInternal(ERROR_INVALID_INDEX);
        return 0;
    }
    T value;
    std::memcpy(&value, extra.data() + index, sizeof value);
    return value;
}

// Stores value and answers what was there.
template <class T>
T exchangeExtraBytes(std::vector<unsigned char>& extra, int index, T value) {
    if (!extraBytesFit<T>(extra, index)) {
        setLastErrorInternal(ERROR_INVALID_INDEX);
        return 0;
    }
    T old;
    std::memcpy(&old, extra.data() + index, sizeof old);
    std::memcpy(extra.data() + index, &value, sizeof value);
    return old;
}

}  // namespace hv::win32::user
