#include "audio_client_list.h"

void AudioClientList::append(AudioClient* client) {
    client->previous = tail_;
    client->next = nullptr;
    if (tail_)
        tail_->next = client;
    else
        head_ = client;
    tail_ = client;
}

void AudioClientList::unlink(AudioClient* client) {
    if (client->previous)
        client->previous->next = client->next;
    else
        head_ = client->next;
    if (client->next)
        client->next->previous = client->previous;
    else
        tail_ = client->previous;
    client->previous = nullptr;
    client->next = nullptr;
    client->removed = true;
}

AudioClient* AudioClientList::findUserClient(WDFFILEOBJECT fileObject) const {
    for (AudioClient* client = head_; client; client = client->next) {
        if (client->kind == AudioClient::kUserMode && client->fileObject == fileObject) return client;
    }
    return nullptr;
}

AudioClient* AudioClientList::findKind(AudioClient::Kind kind) const {
    for (AudioClient* client = head_; client; client = client->next) {
        if (client->kind == kind) return client;
    }
    return nullptr;
}
