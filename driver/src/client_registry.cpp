#include "client_registry.h"

#include "debug_print.h"
#include "lock_creation.h"
#include "scoped_spin_lock.h"
#include "status_names.h"

#include <hvaudio_protocol.h>

void ClientRegistry::PendingEvents::setAll() {
    for (ULONG i = 0; i < count_; ++i) UserEvent::setAndDereference(events_[i], EVENT_INCREMENT);
    count_ = 0;
}

NTSTATUS ClientRegistry::createLock(WDFOBJECT parent) {
    return createSpinLock(parent, &lock_, "USBAudioDevice::init");
}

bool ClientRegistry::appendLocked(AudioClient* client) {
    if (closed_) return false;
    clients_.append(client);
    ++registeredClients_;
    if (client->active) ++activeClients_;
    return true;
}

bool ClientRegistry::removeLocked(AudioClient* client) {
    deactivateLocked(client);
    clients_.unlink(client);
    return --registeredClients_ == 0;
}

void ClientRegistry::activateLocked(AudioClient* client) {
    if (client->active) return;
    client->active = true;
    ++activeClients_;
}

void ClientRegistry::deactivateLocked(AudioClient* client) {
    if (!client->active) return;
    client->active = false;
    --activeClients_;
}

void ClientRegistry::deactivateUserClientsLocked() {
    bool kernelStreamingActive = false;
    for (AudioClient* client = clients_.first(); client; client = client->next) {
        if (client->kind == AudioClient::kUserMode)
            client->active = false;
        else if (client->active)
            kernelStreamingActive = true;
    }
    activeClients_ = kernelStreamingActive ? 1 : 0;
}

bool ClientRegistry::addNotificationLocked(ULONG code, PendingEvents& events) {
    bool kernelStreamingActive = false;
    for (AudioClient* client = clients_.first(); client; client = client->next) {
        if (client->kind != AudioClient::kUserMode) {
            kernelStreamingActive = client->active;
            continue;
        }
        client->addNotification(code);
        // Each event keeps a reference of its own until it is set, so a client that goes
        // meanwhile cannot take it away.
        events.add(client->notificationEvent.addReference());
        if (events.full()) break;
    }
    return kernelStreamingActive;
}

bool ClientRegistry::anyActive() const {
    ScopedSpinLock hold(lock_);
    return registeredClients_ != 0 && activeClients_ != 0;
}

void ClientRegistry::setSuspended(bool suspended) {
    ScopedSpinLock hold(lock_);
    suspended_ = suspended ? 1 : 0;
}

bool ClientRegistry::suspended() const {
    ScopedSpinLock hold(lock_);
    return suspended_ != 0;
}

ULONG ClientRegistry::takeNotification(WDFFILEOBJECT fileObject) {
    ScopedSpinLock hold(lock_);
    AudioClient* client = clients_.findUserClient(fileObject);
    return client ? client->takeNotification() : AUDIO_NOTIFY_NONE;
}

void ClientRegistry::closeAndReleaseAll() {
    AudioClientList released;
    {
        ScopedSpinLock hold(lock_);
        closed_ = 1;
        while (AudioClient* client = clients_.first()) {
            clients_.unlink(client);
            released.append(client);
        }
        registeredClients_ = 0;
        activeClients_ = 0;
    }
    while (AudioClient* client = released.first()) {
        released.unlink(client);
        AudioClient::release(client);
    }
}
