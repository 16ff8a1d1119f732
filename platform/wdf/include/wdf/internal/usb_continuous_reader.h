// The continuous reader of a bulk or interrupt IN pipe: a few reads kept pending while the pipe is
// started, each completion handed to the driver and the read sent again. When a read fails the
// framework stops the others, asks the driver (readers-failed callback, at passive level) and,
// unless it declines, resets the pipe and starts the readers again.
#pragma once

#include <wdf/internal/fx_usb.h>

#include <condition_variable>

namespace hv::wdf {

class ContinuousReader {
public:
    static constexpr UCHAR kDefaultPendingReads = 2;
    static constexpr UCHAR kMaxPendingReads = 10;

    ContinuousReader(FxUsbPipe* pipe, const WDF_USB_CONTINUOUS_READER_CONFIG& config);
    ~ContinuousReader();

    // Makes the read requests and their buffers (passive level).
    NTSTATUS create();
    // Sends every read that is not pending (the pipe was started).
    void start();
    // The pipe is gone and nothing of it is pending any more: drops the requests.
    void release();

    // Reads pending now (for tests).
    std::size_t pending() const;

private:
    struct Slot {
        ContinuousReader* reader = nullptr;
        FxRequest* request = nullptr;  // referenced
        WDFMEMORY memory = nullptr;    // the buffer of the next or pending read
        bool pending = false;
    };

    static EVT_WDF_REQUEST_COMPLETION_ROUTINE readComplete;
    void completed(Slot& slot, PWDF_REQUEST_COMPLETION_PARAMS params);
    NTSTATUS newBuffer(Slot& slot);
    bool send(Slot& slot);
    void park(Slot& slot);
    void recover(NTSTATUS status, USBD_STATUS usbdStatus);

    FxUsbPipe* pipe_;
    WDF_USB_CONTINUOUS_READER_CONFIG config_;
    WDF_OBJECT_ATTRIBUTES bufferAttributes_{};
    mutable std::mutex lock_;
    std::condition_variable idle_;
    std::vector<std::unique_ptr<Slot>> slots_;
    bool recovering_ = false;
};

}  // namespace hv::wdf
