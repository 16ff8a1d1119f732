// Data formats of dragged data: a format reads itself out of a global memory block and makes
// one of itself. The internal format carries the widget library's reference to what is dragged
// and the window it came from. UI thread only.
#pragma once

#include <win32/windows.h>

#include <cstddef>
#include <cstdint>

namespace HV::UIA {

class WindowBase;

class ClipBoardFormat {
public:
    // The format's registered identifier, shared by every object of the format.
    explicit ClipBoardFormat(const std::uint16_t* id) : id_(id) {}
    virtual ~ClipBoardFormat() = default;
    ClipBoardFormat(const ClipBoardFormat&) = delete;
    ClipBoardFormat& operator=(const ClipBoardFormat&) = delete;

    virtual bool readFromHGlobal(HGLOBAL memory) = 0;
    // Null when no memory could be had.
    virtual HGLOBAL createHGlobal() = 0;

    std::uint16_t id() const { return id_ ? *id_ : 0; }

protected:
    const std::uint16_t* id_;
};

// A format that is a run of bytes.
class RawDataClipBoardFormat : public ClipBoardFormat {
public:
    using ClipBoardFormat::ClipBoardFormat;

    bool readFromHGlobal(HGLOBAL memory) override;
    HGLOBAL createHGlobal() override;

    virtual bool read(const void* bytes, std::size_t count) = 0;
    virtual void write(void* bytes) = 0;
    virtual std::size_t size() = 0;
};

// Sixteen bytes: the widget library's reference and the source window. Its format name holds an
// address of this program, so only data made by the same program image matches it.
class InternalClipBoardFormat : public RawDataClipBoardFormat {
public:
    InternalClipBoardFormat();

    // False, with the payload unchanged, for a block shorter than the payload: half a payload
    // would name a window that is not the source.
    bool read(const void* bytes, std::size_t count) override;
    void write(void* bytes) override;
    std::size_t size() override { return sizeof words_; }

    std::uint64_t reference() const { return words_[0]; }
    std::uint64_t sourceWindowWord() const { return words_[1]; }
    void setReference(std::uint64_t reference) { words_[0] = reference; }
    void setSourceWindow(const WindowBase* window) { words_[1] = reinterpret_cast<std::uintptr_t>(window); }

private:
    std::uint64_t words_[2] = {0, 0};
};

}  // namespace HV::UIA
