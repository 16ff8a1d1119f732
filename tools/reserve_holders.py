#!/usr/bin/env python3
"""Processes that each hold about a reserve's worth of the driver host, for bench/wdf/reserve-clients.sh.

  reserve_holders.py ended PROCESSES SECONDS SOCKET
  reserve_holders.py alive PROCESSES SECONDS SOCKET

Each of PROCESSES child processes opens a connection to the device interface SOCKET (a Velmo whose
endpoint 0 does not answer) and sends, from one thread, 60 control transfers with 64 KiB of input
each: the first waits in the driver until it gives up (1 s), the others wait for it in the host, so
the process holds about 3.8 MiB, within the 4 MiB reserve a process holds beside the host bound, and
64 KiB less each second.
ended: each child passes its connection to this process and ends; this process holds them all for
SECONDS without reading.
alive: each child holds its own connection until this process has waited SECONDS, and then ends.
Prints "ready" once every child has sent what it holds, then how many connections the host ended.
"""
import os
import socket
import struct
import sys
import time

from unread_peers import IOCTL, message, open_peer

CONTROL_TRANSFER = 0x80892014
# A vendor control transfer out of the device with no data: it waits for the device that never answers.
CONTROL_SETUP = bytes.fromhex("00020000000000000001000000000000")
QUEUED = 60
QUEUED_INPUT = 64 << 10
THREAD = 1
WAVE = 1000  # children started at once


def fill_batch():
    """The requests each child sends, made once before the children are forked (they share it)."""
    # The input may be longer than the transfer's data (none here).
    body = struct.pack("<IIII", CONTROL_TRANSFER, QUEUED_INPUT, 0, THREAD) + CONTROL_SETUP
    body += bytes(QUEUED_INPUT - len(CONTROL_SETUP))
    return b"".join(message(IOCTL, 1 + n, body) for n in range(QUEUED))


def open_and_fill(path, batch):
    peer = open_peer(path)
    peer.sendall(batch)
    return peer


def ended_by_host(peer):
    """Whether the host closed the connection (its replies, never read, are read now)."""
    peer.setblocking(False)
    try:
        while True:
            data = peer.recv(1 << 16)
            if not data:
                return True
    except BlockingIOError:
        return False
    except OSError:
        return True


def child(mode, path, channel, batch):
    """Runs in the child: fills a connection, then passes it on or holds it."""
    try:
        peer = open_and_fill(path, batch)
    except OSError:
        channel.send(b"x")
        os._exit(1)
    if mode == "ended":
        socket.send_fds(channel, [b"!"], [peer.fileno()])
        os._exit(0)
    channel.send(b"!")
    channel.recv(1)  # until this process lets it go
    os._exit(0)


def main(argv):
    if len(argv) != 5 or argv[1] not in ("ended", "alive"):
        sys.stderr.write(__doc__)
        return 2
    mode, processes, seconds, path = argv[1], int(argv[2]), float(argv[3]), argv[4]
    held, alive, refused = [], [], 0
    batch = fill_batch()
    for first in range(0, processes, WAVE):
        wave = []
        for _ in range(min(WAVE, processes - first)):
            parent, end = socket.socketpair()
            pid = os.fork()
            if pid == 0:
                # Only its channel: a copy of another child's would keep that child waiting.
                os.closerange(3, end.fileno())
                os.closerange(end.fileno() + 1, 1 << 16)
                child(mode, path, end, batch)
            end.close()
            wave.append((pid, parent))
        for pid, parent in wave:
            if mode == "ended":
                word, fds, _, _ = socket.recv_fds(parent, 1, 1)
                held += [socket.socket(fileno=fd) for fd in fds]
                refused += word != b"!"
                os.waitpid(pid, 0)
                parent.close()
            else:
                refused += parent.recv(1) != b"!"
                alive.append((pid, parent))
    print("ready", flush=True)
    time.sleep(seconds)
    ended = sum(1 for peer in held if ended_by_host(peer))
    for peer in held:
        peer.close()
    for pid, parent in alive:
        parent.close()
        os.waitpid(pid, 0)
    print(f"{mode}: {processes} processes, {refused} refused at the open, "
          f"{ended if mode == 'ended' else '-'} connections ended by the host")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
