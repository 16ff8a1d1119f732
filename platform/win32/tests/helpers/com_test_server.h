// The interface and class of the COM test server, shared by the server and its tests.
#pragma once

#include <win32/objbase.h>

// {F3A1C7E2-5B4D-4E8A-9C61-2D7B0E4F9A13}
constexpr CLSID CLSID_HvTestCalculator = {
    0xF3A1C7E2, 0x5B4D, 0x4E8A, {0x9C, 0x61, 0x2D, 0x7B, 0x0E, 0x4F, 0x9A, 0x13}};
// {0B9D2E55-7C1A-4F3B-8E26-5A4C9D1E7B80}
constexpr IID IID_IHvTestCalculator = {
    0x0B9D2E55, 0x7C1A, 0x4F3B, {0x8E, 0x26, 0x5A, 0x4C, 0x9D, 0x1E, 0x7B, 0x80}};

struct IHvTestCalculator : IUnknown {
    virtual int STDMETHODCALLTYPE Add(int a, int b) = 0;
    // Whether the server's DllMain saw the process attach (it keeps the module handle).
    virtual BOOL STDMETHODCALLTYPE Attached() = 0;

protected:
    ~IHvTestCalculator() = default;
};
