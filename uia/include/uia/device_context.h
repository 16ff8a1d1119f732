// A window's paint context while its paint message is handled, through which a picture is copied
// to the screen.
#pragma once

#include <win32/windows.h>

#include <memory>

namespace HV::UIA {

class Picture;

class DeviceContext {
public:
    DeviceContext();
    virtual ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    void attach(HDC hdc);
    void detach();
    HDC handle() const { return hdc_; }

    // The paint record of the message being handled, or null.
    void setPaintStruct(PAINTSTRUCT* paint) { paint_ = paint; }
    PAINTSTRUCT* paintStruct() const { return paint_; }

    // Copies the picture's part under the paint rectangle to the same place of the window; an
    // open-ended paint rectangle (right or bottom 0) reaches to the picture's size. Nothing
    // without a paint record or without pixels.
    void blit(const Picture& picture);

private:
    HDC hdc_ = nullptr;
    std::unique_ptr<HDC> cell_;
    PAINTSTRUCT* paint_ = nullptr;
};

}  // namespace HV::UIA
