#!/usr/bin/env python3
"""Peers of the driver host that take its descriptors or its threads, for bench/wdf/host-shares.sh.

  hungry_peers.py until-refused SECONDS
  hungry_peers.py children N SECONDS

until-refused: this process opens handles on the first device interface published under
$HV_ROOT/run until an open is not served, says how many it opened and what the last one got (a
refusal and its status, the connection closed, no answer in 5 s, or a failed connect), and holds
the handles for SECONDS.
children: N child processes each open two handles, send on each 60 control transfers (of a device
that does not answer, each waits in the driver for its 1 s time-out, one after the other), pass the
handles to this process and end; this process holds them all for SECONDS.
Each mode prints "ready" once it holds what it took.
"""
import glob
import os
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from unread_peers import CONTROL_SETUP, CONTROL_TRANSFER, HEADER, IOCTL, OPEN, OPENED, VERSION, message  # noqa: E402

ANSWER_SECONDS = 5
MOST_HANDLES = 20000
PARKED = 60


def open_handle(path):
    """A served handle, or None and what the host did instead."""
    peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    peer.settimeout(ANSWER_SECONDS)
    try:
        peer.connect(path)
        peer.sendall(message(OPEN, 0, struct.pack("<IIII", VERSION, 0, os.getpid(), 0)))
        reply = b""
        while len(reply) < HEADER.size + 4:
            more = peer.recv(HEADER.size + 4 - len(reply))
            if not more:
                peer.close()
                return None, "the connection closed without an answer"
            reply += more
    except socket.timeout:
        peer.close()
        return None, f"no answer in {ANSWER_SECONDS} s"
    except OSError as error:
        peer.close()
        return None, f"connect or send failed: {error.strerror}"
    _, kind, _, _ = HEADER.unpack(reply[: HEADER.size])
    status = struct.unpack("<I", reply[HEADER.size :])[0]
    if kind != OPENED or status != 0:
        peer.close()
        return None, f"refused: status {status:#010x}"
    return peer, ""


def until_refused(path, seconds):
    held = []
    outcome = f"all {MOST_HANDLES} served"
    started = time.monotonic()
    while len(held) < MOST_HANDLES:
        peer, outcome = open_handle(path)
        if peer is None:
            break
        held.append(peer)
    print(f"opened {len(held)} handles in {time.monotonic() - started:.1f} s; then: {outcome}", flush=True)
    print("ready", flush=True)
    time.sleep(seconds)
    for peer in held:
        peer.close()


def children_park(path, children, seconds):
    body = struct.pack("<IIII", CONTROL_TRANSFER, len(CONTROL_SETUP), 0, 1) + CONTROL_SETUP
    transfers = b"".join(message(IOCTL, n + 1, body) for n in range(PARKED))
    held = []
    failed = 0
    for _ in range(children):
        parent, child = socket.socketpair()
        pid = os.fork()
        if pid == 0:
            parent.close()
            peers = [open_handle(path)[0] for _ in range(2)]
            fds = []
            for peer in peers:
                if peer is not None:
                    peer.sendall(transfers)
                    fds.append(peer.fileno())
            socket.send_fds(child, [b"!"], fds)
            os._exit(0)
        child.close()
        _, fds, _, _ = socket.recv_fds(parent, 1, 2)
        failed += 2 - len(fds)
        held += [socket.socket(fileno=fd) for fd in fds]
        parent.close()
        os.waitpid(pid, 0)
    print(f"children: {children}, {len(held)} handles each with transfers waiting, {failed} opens not served",
          flush=True)
    print("ready", flush=True)
    time.sleep(seconds)
    for peer in held:
        peer.close()


def main(argv):
    sockets = sorted(glob.glob(os.path.join(os.environ["HV_ROOT"], "run", "*.sock")))
    if not sockets:
        sys.stderr.write("hungry_peers: no device interface is published under $HV_ROOT\n")
        return 1
    if len(argv) == 3 and argv[1] == "until-refused":
        until_refused(sockets[0], float(argv[2]))
        return 0
    if len(argv) == 4 and argv[1] == "children":
        children_park(sockets[0], int(argv[2]), float(argv[3]))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
