// A private X server that this process's UI layer draws on (the display backend is switched to it
// and back when the object goes), with a connection of the test's own to look at the server.
#pragma once

#include <hvtest/xvfb_server.h>

#include <win32/internal/display_backend.h>
#include <win32/internal/x11_display.h>

#include <X11/Xlib.h>

#include <memory>
#include <string>

namespace hv::test {

class XvfbBackend {
public:
    explicit XvfbBackend(int width = 1280, int height = 1024) : server_(width, height) {
        if (!server_.running()) {
            error_ = "Xvfb did not start";
            return;
        }
        backend_ = hv::win32::x11display::open(server_.name());
        if (!backend_) {
            error_ = "no connection to " + server_.name();
            return;
        }
        hv::win32::setDisplayBackend(backend_);
        probe_ = XOpenDisplay(server_.name().c_str());
        if (!probe_) error_ = "no second connection to " + server_.name();
    }
    ~XvfbBackend() {
        if (backend_) hv::win32::setDisplayBackend(nullptr);
        backend_.reset();
        if (probe_) XCloseDisplay(probe_);
    }
    XvfbBackend(const XvfbBackend&) = delete;
    XvfbBackend& operator=(const XvfbBackend&) = delete;

    // Empty when the server runs and both connections are open.
    const std::string& error() const { return error_; }
    const XvfbServer& server() const { return server_; }
    hv::win32::DisplayBackend& backend() const { return *backend_; }
    Display* probe() const { return probe_; }
    // The X window of a window of this process.
    unsigned long windowOf(HWND hwnd) const { return hv::win32::x11display::windowOf(*backend_, hwnd); }

private:
    XvfbServer server_;
    std::shared_ptr<hv::win32::DisplayBackend> backend_;
    Display* probe_ = nullptr;
    std::string error_;
};

}  // namespace hv::test
