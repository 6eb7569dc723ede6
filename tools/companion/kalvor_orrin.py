#!/usr/bin/env python3
"""A stand-in for the companion program, written from what it must do towards
the mixer: find the announcement, link with the key, keep the link alive, send
requests, and read and write the two audio memories.

Used as a module by the link tests and, run as `kalvor_orrin.py peer`, as a
memory peer process that takes commands on standard input (one JSON reply a
line on standard output):
    ac <send memory name> <return memory name>
    yaz <frames> <first value>     write frames to the return ring, then advance
    ileri <frames>                 advance the return writeIndex without samples
    oku <frames>                   the newest published frames of the send ring
    baslik                         both headers
"""

import fcntl
import json
import mmap
import os
import socket
import struct
import sys
import time

RING_FRAMES = 4096


def local_data_dir():
    return os.environ.get("XDG_DATA_HOME") or os.path.join(os.path.expanduser("~"), ".local", "share")


def announcement_path():
    return os.path.join(local_data_dir(), "KalvorTessel", "baglanti.json")


def read_announcement(timeout=10.0):
    """The announcement once it exists and parses."""
    deadline = time.monotonic() + timeout
    path = announcement_path()
    while True:
        try:
            with open(path, "rb") as f:
                return json.loads(f.read().decode("utf-8"))
        except (OSError, ValueError):
            if time.monotonic() > deadline:
                raise
            time.sleep(0.02)


def object_path(windows_name):
    """Where a "Local\\" object lives on this machine (the user folder)."""
    prefix = "Local\\"
    if not windows_name.startswith(prefix):
        raise ValueError("not a Local name: " + windows_name)
    name = windows_name[len(prefix):].replace("\\", "_").replace("/", "_")
    folder = os.environ.get("KALVOR_USER_DIR")
    if not folder:
        runtime = os.environ.get("XDG_RUNTIME_DIR")
        folder = os.path.join(runtime, "kalvor-tessel") if runtime else "/tmp/kalvor-tessel-%d" % os.getuid()
    return os.path.join(folder, name)


class Closed(Exception):
    pass


class Link:
    """One TCP link to the mixer: JSON objects, one a line."""

    def __init__(self, port, host="127.0.0.1", timeout=10.0):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        self.buffer = b""
        self.received = []  # (monotonic time, message) of every line read

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass

    def send_raw(self, data):
        self.sock.sendall(data)

    def send(self, message):
        self.send_raw(json.dumps(message, ensure_ascii=False).encode("utf-8") + b"\n")

    def greet(self, key, protocol=1):
        self.send({"tip": "merhaba", "protokol": protocol, "anahtar": key})
        return self.next_message(timeout=5.0)

    def read_line(self, timeout=10.0):
        """The next line's bytes; Closed at the end of the link; None on time-out."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return None
            self.sock.settimeout(remaining)
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                return None
            except ConnectionResetError:
                chunk = b""
            if not chunk:
                raise Closed()
            self.buffer += chunk
        line, _, self.buffer = self.buffer.partition(b"\n")
        return line

    def next_message(self, timeout=10.0):
        line = self.read_line(timeout)
        if line is None:
            return None
        message = json.loads(line.decode("utf-8"))
        self.received.append((time.monotonic(), message))
        return message

    def wait_for(self, test, timeout=10.0, keep_alive=True):
        """The first message that passes the test; heartbeats are answered by
        any line of ours, so a long wait keeps the link."""
        deadline = time.monotonic() + timeout
        last_sent = time.monotonic()
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return None
            message = self.next_message(min(remaining, 0.5))
            if keep_alive and time.monotonic() - last_sent > 1.0:
                self.send({"tip": "nabiz"})
                last_sent = time.monotonic()
            if message is not None and test(message):
                return message

    def wait_closed(self, timeout=10.0):
        """Seconds until the mixer ended the link, reading everything it sent."""
        start = time.monotonic()
        while time.monotonic() - start < timeout:
            try:
                if self.read_line(0.2) is not None:
                    continue
            except Closed:
                return time.monotonic() - start
        return None


def link(announcement=None):
    """Reads the announcement, links with its key and returns (link, greeting)."""
    a = announcement or read_announcement()
    l = Link(a["port"])
    return l, l.greet(a["anahtar"])


# --- the two audio memories --------------------------------------------------

class Memory:
    """A mapping opened the way a holder opens it: a shared lock for as long
    as it is held, so the mixer's last-holder rule sees us."""

    def __init__(self, windows_name, size):
        self.path = object_path(windows_name)
        self.fd = os.open(self.path, os.O_RDWR | os.O_NOFOLLOW | os.O_CLOEXEC)
        fcntl.flock(self.fd, fcntl.LOCK_SH)
        self.map = mmap.mmap(self.fd, size, mmap.MAP_SHARED, mmap.PROT_READ | mmap.PROT_WRITE)

    def close(self):
        self.map.close()
        os.close(self.fd)


class SendMemory(Memory):
    SIZE = 64 + 4096 * 16 * 4

    def header(self):
        magic, version, rate, channels, frames, _ = struct.unpack_from("<4sIIIII", self.map, 0)
        write_index, publish_time = struct.unpack_from("<Qq", self.map, 24)
        return {"magic": magic.decode("ascii", "replace"), "version": version, "sampleRate": rate,
                "channelCount": channels, "ringFrames": frames, "writeIndex": write_index,
                "publishTime": publish_time}

    def newest_frames(self, count):
        w = struct.unpack_from("<Q", self.map, 24)[0]
        count = min(count, w, RING_FRAMES)
        frames = []
        for p in range(w - count, w):
            frames.append(list(struct.unpack_from("<16f", self.map, 64 + 64 * (p % RING_FRAMES))))
        return w, frames


class ReturnMemory(Memory):
    SIZE = 64 + 4096 * 2 * 4

    def header(self):
        magic, version, rate, channels, frames, block = struct.unpack_from("<4sIIIII", self.map, 0)
        write_index, _, read_index, read_time, underruns = struct.unpack_from("<QQQqQ", self.map, 24)
        return {"magic": magic.decode("ascii", "replace"), "version": version, "sampleRate": rate,
                "channelCount": channels, "ringFrames": frames, "readerBlockFrames": block,
                "writeIndex": write_index, "readIndex": read_index, "readTime": read_time,
                "underrunCount": underruns}

    def write(self, count, first):
        """Samples first, then the index: left first+i, right -(first+i)."""
        w = struct.unpack_from("<Q", self.map, 24)[0]
        for i in range(count):
            v = float(first + i)
            struct.pack_into("<2f", self.map, 64 + 8 * ((w + i) % RING_FRAMES), v, -v)
        struct.pack_into("<Q", self.map, 24, w + count)
        return w + count

    def advance(self, count):
        w = struct.unpack_from("<Q", self.map, 24)[0] + count
        struct.pack_into("<Q", self.map, 24, w)
        return w


def peer():
    send = ret = None
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        try:
            if words[0] == "ac":
                send = SendMemory(words[1], SendMemory.SIZE)
                ret = ReturnMemory(words[2], ReturnMemory.SIZE)
                reply = {"ses": send.header(), "donus": ret.header()}
            elif words[0] == "yaz":
                reply = {"w": ret.write(int(words[1]), int(words[2]))}
            elif words[0] == "ileri":
                reply = {"w": ret.advance(int(words[1]))}
            elif words[0] == "oku":
                w, frames = send.newest_frames(int(words[1]))
                reply = {"w": w, "kareler": frames}
            elif words[0] == "baslik":
                reply = {"ses": send.header(), "donus": ret.header()}
            else:
                reply = {"hata": "bilinmeyen komut"}
        except Exception as e:  # the test reads the reason
            reply = {"hata": repr(e)}
        sys.stdout.write(json.dumps(reply) + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "peer":
        peer()
    else:
        l, greeting = link()
        print(json.dumps(greeting, ensure_ascii=False))
        print(json.dumps(l.wait_for(lambda m: m.get("tip") == "durum"), ensure_ascii=False))
