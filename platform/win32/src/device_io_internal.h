// Device handles and the process's device I/O thread.
//
// A device handle is one connection to the driver host (one file object there). Requests are
// sent by the calling thread; the I/O thread reads everything the host sends: completions (it
// writes the output and the OVERLAPPED record and sets the event, or wakes a synchronous caller),
// and the host's questions about this process (the eventfd behind an event handle, the memfd
// behind a VirtualAlloc range), which it answers at once. It also watches the run folder for
// the host's arrival and removal broadcasts.
//
// A synchronous request reads its own reply where nobody else is reading the connection: the
// caller takes the connection from the I/O thread for the request's time and does what the I/O
// thread would with everything that arrives meanwhile. The reply then wakes one thread, not two.
#pragma once

#include <win32/internal/device_broadcast.h>
#include <win32/internal/device_wire.h>
#include <win32/internal/handle_table.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace hv::win32 {

class DeviceHandle final : public KernelObject, public std::enable_shared_from_this<DeviceHandle> {
public:
    struct Pending {
        std::uint64_t id = 0;
        DWORD thread = 0;
        void* output = nullptr;
        DWORD outputSize = 0;
        OVERLAPPED* overlapped = nullptr;
        HANDLE event = nullptr;
        // A synchronous caller waits for done; the result is in status and information.
        std::atomic<std::uint32_t> done{0};
        std::int32_t status = 0;
        std::uint64_t information = 0;
    };

    // `socketPath`: the host's socket of the interface, there while the interface is published.
    DeviceHandle(int fd, std::string socketPath, bool overlapped);
    ~DeviceHandle() override;

    const char* typeName() const override { return "File"; }
    // The handle's own event: set when an overlapped request without an event completes, reset
    // when the next request starts (a notification event, as Windows keeps one per file).
    int waitFd() const override { return event_; }
    bool tryAcquire() override { return isSignalled(); }
    bool isSignalled() const override;
    // CloseHandle: cleanup runs in the driver before this returns; close follows once the
    // handle's last request has ended.
    void onLastHandleClosed() override;

    bool overlapped() const { return overlapped_; }

    // Sends a request; false (with the Win32 error) when it could not be sent.
    bool issue(const std::shared_ptr<Pending>& pending, DWORD code, const void* input, DWORD inputSize,
               DWORD* error);
    // Cancels requests: those of one thread, or the one of an OVERLAPPED record, or all (both null).
    // Returns how many were asked to cancel.
    std::size_t cancel(const DWORD* thread, const OVERLAPPED* overlapped);

    // The open handshake (on the caller's thread, before the I/O thread reads this connection).
    // A host with no room for the handle refuses it with ERROR_BUSY; a device that went away fails
    // it with ERROR_FILE_NOT_FOUND.
    std::int32_t open(std::u16string_view name, DWORD* error);

    // Takes the connection from the I/O thread for a synchronous request, before it is sent; false
    // when another thread reads it now (that thread completes the request).
    bool takeReading();
    // With the connection taken: reads until `pending` is done (or the connection is over, which
    // fails it), then hands the connection back.
    void readUntilDone(const Pending& pending);
    void giveBackReading();

    // ---- I/O thread ----
    int fd() const { return fd_; }
    // Reads what arrived unless a caller reads the connection itself (then it hands it back).
    // False when the connection is over.
    bool readOnIoThread();
    void connectionLost();

private:
    // Reads what arrived (with readLock_ held); false when the connection is over.
    bool onReadable();
    bool handleMessage(const wire::Header& header, const std::vector<std::uint8_t>& body);
    void answer(std::uint64_t question, std::uint32_t kind, std::uint64_t value, std::uint64_t length);
    // Why the connection ended, when the host did not say: a host that withdraws an interface does so
    // before it ends its handles, so with the interface still published the host had no room.
    std::int32_t unsaidEndStatus() const;
    bool sendAll(const std::vector<std::uint8_t>& message, int passFd);
    void complete(const std::shared_ptr<Pending>& pending, std::int32_t status, std::uint64_t information,
                  const std::uint8_t* data, std::size_t size);

    int fd_;
    const std::string socketPath_;
    int event_;
    std::atomic<bool> eventSet_{false};  // event_ was set since the last request reset it
    bool overlapped_;
    std::mutex sendLock_;
    std::mutex readLock_;  // held by whoever reads the connection (reader_ is theirs)
    std::mutex lock_;
    std::condition_variable changed_;
    std::map<std::uint64_t, std::shared_ptr<Pending>> pending_;
    std::uint64_t nextId_ = 0;
    bool dead_ = false;
    // The status requests fail with once the connection is over; the host's reason when it gave one.
    std::int32_t endStatus_ = 0;
    bool closing_ = false;
    bool cleaned_ = false;
    wire::Reader reader_;
};

class DeviceIoThread {
public:
    static DeviceIoThread& instance();

    void add(std::shared_ptr<DeviceHandle> handle);
    // Whether the I/O thread waits for the connection to be readable; a caller reading it itself
    // switches that off meanwhile. Each readable event is taken once, then armed again.
    void watch(int fd, bool reading);
    // The connection is over: no longer read, and what was running on it fails.
    void drop(const std::shared_ptr<DeviceHandle>& handle);
    bool onThisThread() const { return std::this_thread::get_id() == threadId_.load(); }

    std::uint64_t subscribe(DeviceBroadcastCallback callback);
    void unsubscribe(std::uint64_t id);

private:
    DeviceIoThread();
    void run();
    void watchRunFolderLocked();
    void onFolderEvents();
    void broadcast(const DeviceInterfaceBroadcast& message);

    int epoll_ = -1;
    int wake_ = -1;
    std::atomic<std::thread::id> threadId_{};
    std::mutex lock_;
    std::map<int, std::shared_ptr<DeviceHandle>> handles_;

    // Broadcasts.
    int inotify_ = -1;
    int watch_ = -1;
    std::string watchedFolder_;
    std::map<std::string, std::pair<GUID, std::u16string>> known_;  // entry name -> interface
    std::mutex subscriberLock_;
    std::condition_variable dispatchDone_;
    std::map<std::uint64_t, DeviceBroadcastCallback> subscribers_;
    std::uint64_t nextSubscriber_ = 0;
    bool dispatching_ = false;
};

}  // namespace hv::win32
