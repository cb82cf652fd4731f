#!/usr/bin/env python3
"""An SFTP server that lies in one chosen way, for tests.

Run by sshd as the sftp subsystem: hostile_sftp.py CASE_FILE. It starts
OpenSSH's sftp-server and relays both directions, rewriting packets as the
case says. The case file is read once per session: its first line names the
case, each further line is an argument, in which \\xNN stands for a byte.

Cases and their arguments:
  plain                      relays unchanged
  rename-entry REAL FAKE     listings show REAL as FAKE; a path ending in
                             FAKE reaches REAL
  strip-attrs WHICH WHERE    WHICH: size,times,mode,owner (comma-separated);
                             WHERE: stat, readdir or both; files' only
  close-fails                closing a file opened for writing fails
  rename-lies                renames answer OK and do nothing
  readdir-no-eof             the end of a listing is an empty NAME instead
  readdir-repeats            the end of a listing is its last entries again
  unknown-id                 an OK status for no request comes before the
                             first answer to a STAT, LSTAT or OPENDIR
  oversized                  the first answer to READDIR claims 16 MiB, and
                             nothing is sent after it
  refuse-after N             sessions after the N-th since the case file was
                             written end at once
  hang-readdir               from the first READDIR on nothing is answered,
                             and CASE_FILE.hung is created to say so
  slow-replies MS            every answer is held MS milliseconds after it
                             comes, as from a distant server

CASE_FILE.sessions counts the sessions since the case file was written, on
its second line.
"""

import fcntl
import os
import queue
import re
import struct
import subprocess
import sys
import threading
import time

SFTP_SERVER = "/usr/lib/openssh/sftp-server"
# Far above the 256 KiB either side may send; anything larger ends the session.
MAX_PACKET = 4 * 1024 * 1024

INIT, VERSION = 1, 2
OPEN, CLOSE, LSTAT, FSTAT, SETSTAT = 3, 4, 7, 8, 9
OPENDIR, READDIR, REMOVE, MKDIR, RMDIR, REALPATH, STAT, RENAME, READLINK = range(11, 20)
EXTENDED = 200
STATUS, HANDLE, NAME, ATTRS = 101, 102, 104, 105

STATUS_OK, STATUS_EOF, STATUS_FAILURE = 0, 1, 4
OPEN_WRITE = 0x02

ATTR_SIZE, ATTR_OWNER, ATTR_MODE, ATTR_TIMES, ATTR_EXTENDED = 0x1, 0x2, 0x4, 0x8, 0x80000000
ATTR_ORDER = [ATTR_SIZE, ATTR_OWNER, ATTR_MODE, ATTR_TIMES, ATTR_EXTENDED]
ATTR_GROUPS = {"size": ATTR_SIZE, "owner": ATTR_OWNER, "mode": ATTR_MODE, "times": ATTR_TIMES}

POSIX_RENAME = b"posix-rename@openssh.com"
# How many paths lead each request's fields; the rest of the body is kept.
PATHS = {OPEN: 1, OPENDIR: 1, STAT: 1, LSTAT: 1, SETSTAT: 1, REMOVE: 1, MKDIR: 1, RMDIR: 1,
         REALPATH: 1, READLINK: 1, RENAME: 2}
EXTENDED_PATHS = {POSIX_RENAME: 2, b"hardlink@openssh.com": 2, b"statvfs@openssh.com": 1,
                  b"lsetstat@openssh.com": 1, b"expand-path@openssh.com": 1}


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, size):
        if self.at + size > len(self.data):
            raise ValueError("field past the end of the packet")
        self.at += size
        return self.data[self.at - size:self.at]

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def string(self):
        return self.take(self.u32())

    def rest(self):
        return self.take(len(self.data) - self.at)

    def attrs(self):
        """The attributes as [flags, {flag: encoded field}] in wire order."""
        flags, fields = self.u32(), {}
        for flag, size in ((ATTR_SIZE, 8), (ATTR_OWNER, 8), (ATTR_MODE, 4), (ATTR_TIMES, 8)):
            if flags & flag:
                fields[flag] = self.take(size)
        if flags & ATTR_EXTENDED:
            start, count = self.at, self.u32()
            for _ in range(2 * count):
                self.string()
            fields[ATTR_EXTENDED] = self.data[start:self.at]
        return [flags, fields]


def u32(value):
    return struct.pack(">I", value)


def string(value):
    return u32(len(value)) + value


def attrs(parsed):
    flags, fields = parsed
    return u32(flags) + b"".join(fields[flag] for flag in sorted(fields, key=ATTR_ORDER.index))


def status(request_id, code, message):
    return bytes([STATUS]) + u32(request_id) + u32(code) + string(message) + string(b"en")


def name_packet(request_id, entries):
    return (bytes([NAME]) + u32(request_id) + u32(len(entries)) +
            b"".join(string(n) + string(ln) + attrs(a) for n, ln, a in entries))


def parse_names(body):
    reader = Reader(body)
    return [(reader.string(), reader.string(), reader.attrs()) for _ in range(reader.u32())]


class Request:
    """What a request id asked, so that its reply can be understood."""

    def __init__(self, kind, fields):
        self.kind = kind
        self.extension = None  # EXTENDED: its name
        self.write = False  # OPEN: for writing
        self.handle = None  # CLOSE, READDIR, FSTAT: the handle
        self.lie = False  # the relay answers it, not the server
        reader = Reader(fields)
        if kind == EXTENDED:
            self.extension = reader.string()
        elif kind == OPEN:
            reader.string()
            self.write = bool(reader.u32() & OPEN_WRITE)
        elif kind in (CLOSE, READDIR, FSTAT):
            self.handle = reader.string()


class Relay:
    """One session's state. Requests are seen by one thread and replies by
    the other; each request is recorded before it is forwarded, so its reply
    always finds it."""

    def __init__(self, case_path, case, args):
        self.case_path, self.case, self.args = case_path, case, args
        self.requests = {}
        self.write_handles = set()
        self.last_listing = {}  # handle: the body after the id of its last non-empty NAME
        self.stray_sent = False
        self.silent = False  # nothing more goes to the client
        self.delay = int(args[0]) / 1000 if case == "slow-replies" else 0  # [s]

    def on_request(self, kind, request_id, fields):
        """The request's body (type onwards) to forward in its place."""
        request = Request(kind, fields)
        self.requests[request_id] = request
        rewrite = CASES[self.case][1]
        if rewrite is not None:
            fields = rewrite(self, request, fields) or fields
        # A rewrite may have put another kind of request in its place.
        return bytes([request.kind]) + u32(request_id) + fields

    def on_reply(self, kind, request_id, fields):
        """The packets to send in place of the reply; see encode()."""
        request = self.requests.pop(request_id, None)
        body = bytes([kind]) + u32(request_id) + fields
        if request is None:
            return [body]
        if kind == HANDLE and request.kind == OPEN and request.write:
            self.write_handles.add(Reader(fields).string())
        rewrite = CASES[self.case][2]
        out = rewrite(self, request, kind, request_id, fields) if rewrite else None
        if request.kind == CLOSE:
            self.write_handles.discard(request.handle)
            self.last_listing.pop(request.handle, None)
        return [body] if out is None else out


# Each rewrite returns None to leave the packet as it is.

def unfake_paths(relay, request, fields):
    count = PATHS.get(request.kind) or EXTENDED_PATHS.get(request.extension, 0)
    if count == 0:
        return None
    real, fake = relay.args[0], relay.args[1]
    reader = Reader(fields)
    head = string(reader.string()) if request.kind == EXTENDED else b""
    paths = [reader.string() for _ in range(count)]
    for index, path in enumerate(paths):
        if path == fake or path.endswith(b"/" + fake):
            paths[index] = path[:len(path) - len(fake)] + real
    return head + b"".join(string(p) for p in paths) + reader.rest()


def fake_entries(relay, request, kind, request_id, fields):
    if request.kind != READDIR or kind != NAME:
        return None
    real, fake = relay.args[0], relay.args[1]
    entries = []
    for name, long_name, attributes in parse_names(fields):
        if name == real:
            name = fake
            if long_name.endswith(real):
                long_name = long_name[:len(long_name) - len(real)] + fake
        entries.append((name, long_name, attributes))
    return [name_packet(request_id, entries)]


def strip_attrs(relay, request, kind, request_id, fields):
    which = [ATTR_GROUPS[group] for group in relay.args[0].decode().split(",")]
    where = relay.args[1].decode()

    # Only a file's: a folder without its type could not be told from a file.
    def stripped(parsed):
        mode = parsed[1].get(ATTR_MODE)
        if mode is None or struct.unpack(">I", mode)[0] & 0o170000 != 0o100000:
            return parsed
        for flag in which:
            parsed[0] &= ~flag
            parsed[1].pop(flag, None)
        return parsed

    if kind == ATTRS and request.kind in (STAT, LSTAT, FSTAT) and where in ("stat", "both"):
        return [bytes([ATTRS]) + u32(request_id) + attrs(stripped(Reader(fields).attrs()))]
    if kind == NAME and request.kind == READDIR and where in ("readdir", "both"):
        entries = [(n, ln, stripped(a)) for n, ln, a in parse_names(fields)]
        return [name_packet(request_id, entries)]
    return None


def fail_closes(relay, request, kind, request_id, fields):
    if request.kind == CLOSE and request.handle in relay.write_handles:
        return [status(request_id, STATUS_FAILURE, b"Disk quota exceeded")]
    return None


def skip_renames(relay, request, fields):
    if request.kind == RENAME or request.extension == POSIX_RENAME:
        # Something harmless in its place keeps the replies in order.
        request.kind, request.extension = LSTAT, None
        request.lie = True
        return string(b"/")
    return None


def ok_renames(relay, request, kind, request_id, fields):
    if request.lie:
        return [status(request_id, STATUS_OK, b"Success")]
    return None


def hang_at_listing(relay, request, fields):
    if request.kind == READDIR and not relay.silent:
        relay.silent = True
        open(relay.case_path + ".hung", "wb").close()
    return None


def is_listing_end(request, kind, fields):
    return request.kind == READDIR and kind == STATUS and Reader(fields).u32() == STATUS_EOF


def endless_empty(relay, request, kind, request_id, fields):
    if is_listing_end(request, kind, fields):
        return [name_packet(request_id, [])]
    return None


def endless_repeat(relay, request, kind, request_id, fields):
    if request.kind == READDIR and kind == NAME and Reader(fields).u32() > 0:
        relay.last_listing[request.handle] = fields
    elif is_listing_end(request, kind, fields) and request.handle in relay.last_listing:
        return [bytes([NAME]) + u32(request_id) + relay.last_listing[request.handle]]
    return None


def stray_reply_first(relay, request, kind, request_id, fields):
    if request.kind in (STAT, LSTAT, OPENDIR) and not relay.stray_sent:
        relay.stray_sent = True
        return [status(0x7FFFFFF0, STATUS_OK, b"Success"), bytes([kind]) + u32(request_id) + fields]
    return None


def oversized_listing(relay, request, kind, request_id, fields):
    if request.kind != READDIR:
        return None
    relay.silent = True
    # The length field alone says 16 MiB; the bytes after it never come.
    return [(16 * 1024 * 1024, bytes([NAME]) + u32(request_id) + u32(1))]


# Each case: how many arguments it takes, and its rewrites of requests and
# of replies.
CASES = {
    "plain": (0, None, None),
    "rename-entry": (2, unfake_paths, fake_entries),
    "strip-attrs": (2, None, strip_attrs),
    "close-fails": (0, None, fail_closes),
    "rename-lies": (0, skip_renames, ok_renames),
    "readdir-no-eof": (0, None, endless_empty),
    "readdir-repeats": (0, None, endless_repeat),
    "unknown-id": (0, None, stray_reply_first),
    "oversized": (0, None, oversized_listing),
    "refuse-after": (1, None, None),  # before the session starts
    "hang-readdir": (0, hang_at_listing, None),
    "slow-replies": (1, None, None),  # held in relay_replies
}


def unescape(line):
    return re.sub(rb"\\x([0-9a-fA-F]{2})", lambda m: bytes([int(m.group(1), 16)]), line)


def read_case(path):
    with open(path, "rb") as file:
        content = file.read()
    lines = content.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    if not lines:
        raise ValueError("the case file is empty")
    case, args = lines[0].decode(), [unescape(line) for line in lines[1:]]
    if case not in CASES or len(args) != CASES[case][0]:
        raise ValueError("no case %r with %d arguments" % (case, len(args)))
    if case == "strip-attrs" and not (
            set(args[0].decode().split(",")) <= ATTR_GROUPS.keys() and
            args[1] in (b"stat", b"readdir", b"both")):
        raise ValueError("strip-attrs takes groups of %s and stat, readdir or both" %
                         ",".join(ATTR_GROUPS))
    return case, args, content


def count_session(case_path, content):
    """Counts this session; how many since the case file was last written,
    this one included. Concurrent sessions count under a lock."""
    info = os.stat(case_path)
    key = "%d %d %d %s" % (info.st_ino, info.st_mtime_ns, len(content), content.hex())
    fd = os.open(case_path + ".sessions", os.O_RDWR | os.O_CREAT, 0o600)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        lines = os.read(fd, 1 << 20).decode().split("\n")
        count = int(lines[1]) if len(lines) > 1 and lines[0] == key else 0
        count += 1
        os.lseek(fd, 0, os.SEEK_SET)
        os.ftruncate(fd, 0)
        os.write(fd, ("%s\n%d\n" % (key, count)).encode())
        return count
    finally:
        os.close(fd)


def read_exactly(fd, size):
    """`size` bytes, or None at the end of the stream."""
    parts = []
    while size > 0:
        part = os.read(fd, min(size, 1 << 20))
        if not part:
            return None
        parts.append(part)
        size -= len(part)
    return b"".join(parts)


def write_all(fd, data):
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


def packets(fd):
    """Each packet's body (type onwards) until the end of the stream."""
    while True:
        head = read_exactly(fd, 4)
        if head is None:
            return
        size = struct.unpack(">I", head)[0]
        if size == 0 or size > MAX_PACKET:
            raise ValueError("a packet of %d bytes" % size)
        body = read_exactly(fd, size)
        if body is None:
            return
        yield body


def encode(packet):
    # A packet is its body, or (claimed length, body) for one that lies.
    if isinstance(packet, tuple):
        return u32(packet[0]) + packet[1]
    return u32(len(packet)) + packet


def relay_requests(relay, client_fd, server_fd):
    for body in packets(client_fd):
        if body[0] != INIT and len(body) >= 5:
            request_id = struct.unpack(">I", body[1:5])[0]
            body = relay.on_request(body[0], request_id, body[5:])
        write_all(server_fd, encode(body))


def delayed(bodies, delay):
    """The packets as they come, each held until `delay` seconds after it
    came: answers in flight together stay together."""
    arrived = queue.Queue()

    def read():
        try:
            for body in bodies:
                arrived.put((time.monotonic(), body))
        finally:
            arrived.put(None)

    threading.Thread(target=read, daemon=True).start()
    while (item := arrived.get()) is not None:
        time.sleep(max(0.0, item[0] + delay - time.monotonic()))
        yield item[1]


def relay_replies(relay, server_fd, client_fd):
    bodies = packets(server_fd)
    for body in delayed(bodies, relay.delay) if relay.delay else bodies:
        if relay.silent:
            continue
        out = [body]
        if body[0] != VERSION and len(body) >= 5:
            out = relay.on_reply(body[0], struct.unpack(">I", body[1:5])[0], body[5:])
        write_all(client_fd, b"".join(encode(packet) for packet in out))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: hostile_sftp.py CASE_FILE")
    case, args, content = read_case(sys.argv[1])
    sessions = count_session(sys.argv[1], content)
    if case == "refuse-after" and sessions > int(args[0]):
        return 0
    server = subprocess.Popen([SFTP_SERVER], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    relay = Relay(sys.argv[1], case, args)
    ended = threading.Event()

    def run(work, *fds):
        try:
            work(relay, *fds)
        except Exception as error:  # whatever goes wrong ends the session
            if not isinstance(error, (BrokenPipeError, ConnectionResetError)):
                print("hostile_sftp: %s" % error, file=sys.stderr)
        finally:
            ended.set()

    for work, fds in ((relay_requests, (0, server.stdin.fileno())),
                      (relay_replies, (server.stdout.fileno(), 1))):
        threading.Thread(target=run, args=(work, *fds), daemon=True).start()
    # Either side's end is the session's end, as for sftp-server itself.
    ended.wait()
    server.kill()
    server.wait()
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (OSError, ValueError) as error:
        sys.exit("hostile_sftp: %s" % error)
