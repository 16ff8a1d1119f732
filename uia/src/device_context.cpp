#include <uia/device_context.h>
#include <uia/picture.h>

#include <cstring>

namespace HV::UIA {

DeviceContext::DeviceContext() : cell_(std::make_unique<HDC>(nullptr)) {}

DeviceContext::~DeviceContext() = default;

void DeviceContext::attach(HDC hdc) {
    hdc_ = hdc;
    *cell_ = hdc;
}

void DeviceContext::detach() {
    hdc_ = nullptr;
    *cell_ = nullptr;
}

void DeviceContext::blit(const Picture& picture) {
    if (paint_ == nullptr || picture.pixels == nullptr) return;
    RECT area = paint_->rcPaint;
    if (area.right == 0 || area.bottom == 0) {
        area.right = picture.width;
        area.bottom = picture.height;
    }
    if (area.right <= area.left || area.bottom <= area.top) return;
    // The header goes into the room in front of the pixels, so the pixels are handed over as
    // they are, without a copy.
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = picture.width;
    header.biHeight = -picture.height;  // rows top to bottom
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(picture.width) * static_cast<DWORD>(picture.height) * 4;
    header.biXPelsPerMeter = 1000;
    header.biYPelsPerMeter = 1000;
    std::uint8_t* room = picture.headerArea();
    std::memcpy(room, &header, sizeof header);
    // The source point counts from the picture's bottom-left corner.
    SetDIBitsToDevice(hdc_, area.left, area.top, static_cast<DWORD>(area.right - area.left),
                      static_cast<DWORD>(area.bottom - area.top), area.left, picture.height - area.bottom, 0,
                      static_cast<UINT>(picture.height), picture.pixels,
                      reinterpret_cast<const BITMAPINFO*>(room), DIB_RGB_COLORS);
}

}  // namespace HV::UIA
