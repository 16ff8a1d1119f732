// The streaming clients that registered with the device (user-mode clients by their file object,
// the kernel-streaming client by its kind), which of them take part in the stream, their pending
// notifications, and whether the device is suspended.
#pragma once

#include "audio_client_list.h"

// Guarantees: every change the audio processing can see (the list, a client's active flag, the
// counts, the suspension) is made with the lock held; methods named ...Locked need it held, the
// others take it themselves. The lock is a spin lock, the innermost of the device's locks: nothing
// under it allocates, frees, waits or starts and stops the stream.
// The registered count is the length of the list and the active count the number of listed
// clients whose active flag is set; once closed (the hardware released) nothing joins the list.
// A client that leaves the list is marked removed and its list reference goes to the caller, who
// releases it outside the lock.
class ClientRegistry {
    // The driver tests set the counts as the engine would.
    friend class DriverTestAccess;

public:
    // Notification events referenced under the lock, to be set after it.
    class PendingEvents {
    public:
        static constexpr ULONG kMaxEvents = 32;
        bool full() const { return count_ == kMaxEvents; }
        void add(PKEVENT event) { events_[count_++] = event; }
        // Sets each event and lets go of its reference.
        void setAll();

    private:
        PKEVENT events_[kMaxEvents];
        ULONG count_ = 0;
    };

    // The lock, a child of `parent` (none when null) so that it goes with it.
    NTSTATUS createLock(WDFOBJECT parent);
    WDFSPINLOCK lock() const { return lock_; }

    AudioClient* firstLocked() const { return clients_.first(); }
    AudioClient* findUserClientLocked(WDFFILEOBJECT fileObject) const {
        return clients_.findUserClient(fileObject);
    }
    AudioClient* findKernelStreamingLocked() const {
        return clients_.findKind(AudioClient::kKernelStreaming);
    }
    LONG activeCountLocked() const { return activeClients_; }
    bool suspendedLocked() const { return suspended_ != 0; }
    bool closedLocked() const { return closed_ != 0; }

    // The list takes the caller's reference, and counts the client as active when it is. False
    // once closed: the caller keeps its reference.
    bool appendLocked(AudioClient* client);
    // The client leaves the list (it stops taking part first); true when it was the last one.
    bool removeLocked(AudioClient* client);
    void activateLocked(AudioClient* client);
    void deactivateLocked(AudioClient* client);
    // Every user-mode client stops taking part; the kernel-streaming client stays as it is.
    void deactivateUserClientsLocked();
    // Each user-mode client gets `code` pending and its notification event in `events`. True when
    // the kernel-streaming client is active.
    bool addNotificationLocked(ULONG code, PendingEvents& events);

    // Registered clients, read without the lock.
    ULONG registeredCount() const { return static_cast<ULONG>(ReadAcquire(&registeredClients_)); }
    // Some client is registered and active.
    bool anyActive() const;
    void setSuspended(bool suspended);
    bool suspended() const;
    // The file object's user-mode client's pending notification, taken (AUDIO_NOTIFY_NONE when none).
    ULONG takeNotification(WDFFILEOBJECT fileObject);
    // At release of the hardware: closed, and every client released.
    void closeAndReleaseAll();

private:
    AudioClientList clients_;
    LONG registeredClients_ = 0;
    LONG activeClients_ = 0;
    UCHAR closed_ = 0;
    UCHAR suspended_ = 0;
    WDFSPINLOCK lock_ = nullptr;
};
