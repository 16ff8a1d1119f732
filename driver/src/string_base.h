// A pool-allocated string of UTF-16 units: {characters, length}, zero-terminated when it holds
// text. Out of memory leaves it empty (and says so when the debug level is raised). Framework
// calls that take a counted string get one made from it.
#pragma once

#include "debug_print.h"
#include "driver_pool.h"

#include <wdf/kernel_types.h>

#include <cstring>
#include <type_traits>

template <class Char>
class StringBase {
    static_assert(std::is_same_v<Char, unsigned short>, "the driver's strings are UTF-16 units");

public:
    // The longest text a counted string can describe (its maximum length, in bytes, is 16-bit).
    static constexpr ULONG kMaxLength = 0x7FFE;

    StringBase() = default;
    ~StringBase() { release(); }
    StringBase(const StringBase&) = delete;
    StringBase& operator=(const StringBase&) = delete;
    StringBase(StringBase&& other) noexcept : text_(other.text_), length_(other.length_) {
        other.text_ = nullptr;
        other.length_ = 0;
    }
    StringBase& operator=(StringBase&& other) noexcept {
        if (this != &other) {
            release();
            text_ = other.text_;
            length_ = other.length_;
            other.text_ = nullptr;
            other.length_ = 0;
        }
        return *this;
    }

    // Replaces the text with `length` units of `text` (which may be this string's own).
    void clone(const Char* text, ULONG length) {
        Char* copy = allocate(
            length, 0,
            "StringBase<unsigned short>::clone: Out of memory in StringBase::clone (0x%08X bytes)!\n");
        if (copy && length) std::memcpy(copy, text, length * sizeof(Char));
        replace(copy, copy ? length : 0);
    }

    // Appends `length` units of `text`.
    void append(const Char* text, ULONG length) {
        Char* joined = allocate(
            length_, length,
            "StringBase<unsigned short>::append: Out of memory in StringBase::append (0x%08X bytes)!\n");
        if (joined) {
            if (length_) std::memcpy(joined, text_, length_ * sizeof(Char));
            if (length) std::memcpy(joined + length_, text, length * sizeof(Char));
        }
        replace(joined, joined ? length_ + length : 0);
    }

    // A new string: this one followed by `other`.
    StringBase concat(const StringBase& other) const {
        StringBase joined;
        joined.clone(text_, length_);
        if (joined.text_) joined.append(other.text_, other.length_);
        return joined;
    }

    const Char* text() const { return text_; }
    ULONG length() const { return length_; }
    bool empty() const { return length_ == 0; }

    // The counted form for framework calls: lengths in bytes, the maximum with the terminator.
    UNICODE_STRING unicodeString() const {
        UNICODE_STRING counted{};
        if (!text_) return counted;
        counted.Length = static_cast<USHORT>(length_ * sizeof(Char));
        counted.MaximumLength = static_cast<USHORT>(counted.Length + sizeof(Char));
        counted.Buffer = reinterpret_cast<PWCH>(text_);
        return counted;
    }

private:
    // Room for first + second units and a terminator, terminated at the end; null (after the
    // message) when the pool has none or the text would be too long for a counted string.
    static Char* allocate(ULONG first, ULONG second, const char* message) {
        const unsigned long long units = static_cast<unsigned long long>(first) + second + 1;
        Char* block = nullptr;
        if (units <= kMaxLength + 1)
            block = static_cast<Char*>(
                ExAllocatePoolWithTag(kDriverPoolType, units * sizeof(Char), kDriverPoolTag));
        if (!block) {
            HV_DEBUG_PRINT(message, static_cast<unsigned>(units));
            return nullptr;
        }
        block[units - 1] = 0;
        return block;
    }

    void replace(Char* text, ULONG length) {
        release();
        text_ = text;
        length_ = length;
    }

    void release() {
        if (text_) ExFreePoolWithTag(text_, kDriverPoolTag);
        text_ = nullptr;
        length_ = 0;
    }

    Char* text_ = nullptr;
    ULONG length_ = 0;
};
