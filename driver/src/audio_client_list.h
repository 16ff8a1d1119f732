// The device's streaming clients in order of registration. The list itself takes no lock: every
// use is under the device's client lock.
#pragma once

#include "audio_client.h"

class AudioClientList {
public:
    bool isEmpty() const { return head_ == nullptr; }
    AudioClient* first() const { return head_; }

    // Appends at the tail; the list keeps the reference the caller hands over.
    void append(AudioClient* client);
    // Takes the client out and marks it removed; the caller gets the list's reference.
    void unlink(AudioClient* client);

    // The user-mode client of a handle, or the client of a kind; null when there is none.
    AudioClient* findUserClient(WDFFILEOBJECT fileObject) const;
    AudioClient* findKind(AudioClient::Kind kind) const;

private:
    AudioClient* head_ = nullptr;
    AudioClient* tail_ = nullptr;
};
