#!/usr/bin/env python3
"""Peers of the driver host that send requests and never read the replies, for tools/flood-memory.sh.

  unread_peers.py CONNECTIONS SECONDS
  unread_peers.py CONNECTIONS SECONDS --park P --queue Q
  unread_peers.py CONNECTIONS SECONDS --headers
  unread_peers.py CONNECTIONS SECONDS --children N --requests R

Each of CONNECTIONS connections (all of this one process) opens the first device interface published
under $HV_ROOT/run, sends small requests (the driver's version, an answer of a few bytes) for
SECONDS without reading a reply, and closes. Prints how many requests each sent and how many
connections the host ended.
--park: instead, each connection sends P control transfers (of a device that does not answer, they
wait in the driver) and Q requests with no input and no output behind them at once, holds them for
SECONDS and closes.
--headers: instead, each connection sends the bare header of a request of the longest input (1 MiB)
and nothing more, and holds it for SECONDS.
--children: instead, N child processes each open CONNECTIONS connections, send R small requests on
each without reading a reply, pass the connections to this process and end; this process holds them
all for SECONDS without reading either.
Each mode prints "ready" once its connections hold what they sent.
"""
import glob
import os
import socket
import struct
import sys
import time

OPEN, IOCTL, OPENED = 1, 2, 101
VERSION = 1
GET_DRIVER_VERSION = 0x8089 << 16 | 0xA01 << 2
# A vendor control transfer out of the device with no data, and its setup packet.
CONTROL_TRANSFER = 0x80892014
CONTROL_SETUP = bytes.fromhex("00020000000000000001000000000000")
OUTPUT_LENGTH = 64
HEADER = struct.Struct("<IHHQ")


def message(kind, ident, body):
    return HEADER.pack(HEADER.size + len(body), kind, 0, ident) + body


def read_exactly(peer, size):
    data = b""
    while len(data) < size:
        more = peer.recv(size - len(data))
        if not more:
            raise ConnectionError("the host ended the connection")
        data += more
    return data


def open_peer(path):
    peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    peer.connect(path)
    peer.sendall(message(OPEN, 0, struct.pack("<IIII", VERSION, 0, os.getpid(), 0)))
    length, kind, _, _ = HEADER.unpack(read_exactly(peer, HEADER.size))
    status = struct.unpack("<I", read_exactly(peer, length - HEADER.size))[0]
    if kind != OPENED or status != 0:
        raise ConnectionError(f"the open was refused: status {status:#x}")
    return peer


def park_and_queue(peers, parked, queued, seconds):
    """Sends each peer's parked transfers and its queued requests of no bytes, holds them, closes."""
    transfer = struct.pack("<IIII", CONTROL_TRANSFER, len(CONTROL_SETUP), 0, 1) + CONTROL_SETUP
    empty = struct.pack("<IIII", GET_DRIVER_VERSION, 0, 0, 1)
    batch = b"".join(message(IOCTL, n + 1, transfer) for n in range(parked))
    batch += b"".join(message(IOCTL, parked + n + 1, empty) for n in range(queued))
    ended = 0
    for peer in peers:
        try:
            peer.sendall(batch)
        except OSError:
            ended += 1
    time.sleep(seconds)
    for peer in peers:
        peer.close()
    print(f"parked and queued: {len(peers)} connections, {parked} transfers and {queued} requests each, "
          f"{ended} ended by the host")


LONGEST_INPUT = 1 << 20


def ended_by_host(peer):
    peer.setblocking(False)
    try:
        return peer.recv(1) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True


def bare_headers(peers, seconds):
    """Leaves on each peer the header of a request of the longest input, without the rest."""
    header = HEADER.pack(HEADER.size + 16 + LONGEST_INPUT, IOCTL, 0, 1)
    for peer in peers:
        peer.sendall(header)
    print("ready", flush=True)
    time.sleep(seconds)
    ended = sum(1 for peer in peers if ended_by_host(peer))
    print(f"bare headers: {len(peers)} connections, {ended} ended by the host")


def children_pass_their_peers(path, children, connections, requests, seconds):
    """Children fill connections with replies they never read and pass them here before they end."""
    request = struct.pack("<IIII", GET_DRIVER_VERSION, 0, OUTPUT_LENGTH, 1)
    held = []
    for _ in range(children):
        parent, child = socket.socketpair()
        pid = os.fork()
        if pid == 0:
            parent.close()
            peers = [open_peer(path) for _ in range(connections)]
            batch = b"".join(message(IOCTL, n + 1, request) for n in range(requests))
            kept = []
            for peer in peers:
                try:
                    peer.sendall(batch)
                    kept.append(peer)
                except OSError:
                    pass  # ended by the host
            socket.send_fds(child, [b"!"], [peer.fileno() for peer in kept])
            os._exit(0)
        child.close()
        _, fds, _, _ = socket.recv_fds(parent, 1, connections)
        held += [socket.socket(fileno=fd) for fd in fds]
        os.waitpid(pid, 0)
    print("ready", flush=True)
    time.sleep(seconds)
    for peer in held:
        peer.close()
    print(f"children's connections: {len(held)} held unread")


def main(argv):
    options = {}
    words = argv[3:]
    argv = argv[:3]
    while words:
        if words[0] == "--headers":
            options["--headers"] = 1
            words = words[1:]
        elif words[0] in ("--park", "--queue", "--children", "--requests") and len(words) > 1:
            options[words[0]] = int(words[1])
            words = words[2:]
        else:
            argv.append(words[0])
            break
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    connections, seconds = int(argv[1]), float(argv[2])
    sockets = sorted(glob.glob(os.path.join(os.environ["HV_ROOT"], "run", "*.sock")))
    if not sockets:
        sys.stderr.write("unread_peers: no device interface is published under $HV_ROOT\n")
        return 1
    if "--children" in options:
        children_pass_their_peers(sockets[0], options["--children"], connections, options.get("--requests", 0),
                                  seconds)
        return 0
    peers = []
    for _ in range(connections):
        try:
            peers.append(open_peer(sockets[0]))
        except (OSError, struct.error):
            break  # the host keeps no more connections of this process
    if "--headers" in options:
        bare_headers(peers, seconds)
        return 0
    if options:
        park_and_queue(peers, options.get("--park", 0), options.get("--queue", 0), seconds)
        return 0
    sent = [0] * connections
    ended = [False] * connections
    request = struct.pack("<IIII", GET_DRIVER_VERSION, 0, OUTPUT_LENGTH, 1)
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and not all(ended):
        for i, peer in enumerate(peers):
            if ended[i]:
                continue
            batch = b"".join(message(IOCTL, sent[i] + n + 1, request) for n in range(256))
            try:
                peer.sendall(batch)
                sent[i] += 256
            except OSError:
                ended[i] = True
    for peer in peers:
        peer.close()
    print(f"unread peers: {connections} connections sent {sum(sent)} requests, {sum(ended)} ended by the host")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
