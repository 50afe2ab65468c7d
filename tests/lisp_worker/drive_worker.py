#!/usr/bin/env python3
"""Drives orvaline_lisp_worker over its pipes with frames packed here by `struct`, from the protocol's
tables alone (no code shared with the program): every exit code and every reply status.

Usage: drive_worker.py WORKER; exit status 0 when every check holds, 1 with one line per failed check.
"""

import math
import os
import struct
import subprocess
import sys

HEADER = struct.Struct("<4sHHIIQQQ24s")  # magic, version, op, payloadSize, status, sequence, contextId, sessionId
CONTEXT = struct.Struct("<QQIId48d")     # id, seed, tag, zero, cell size, six frames of eight doubles
POINT = struct.Struct("<dddBB6x")        # x, y, z, frame, target frame
ARITHMETIC = struct.Struct("<BB6x7d")    # operation, operand count, seven operands
EVAL_HEAD = struct.Struct("<BxHIQ32sQ8x")  # status, argument count, text length, steps, name, session id

PING, REGISTER, PROJECT, UNPROJECT, TRANSFORM, ARITH, EVALUATE, RESUME, CANCEL, SHUTDOWN = 1, 2, 3, 4, 5, 6, 7, 8, 9, 255
MIB = 1 << 20

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def frame(op, payload=b"", seq=1, ctx=0, session=0, magic=b"OLSP", version=3, size=None):
    n = len(payload) if size is None else size
    return HEADER.pack(magic, version, op, n, 0, seq, ctx, session, bytes(24)) + payload


def identity_frame():
    return [0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 1.0, 0.0]


def context(ident, cell=1.0, tag=0, shift=(0.0, 0.0)):
    frames = []
    for i in range(6):
        f = identity_frame()
        if i == 1:
            f[0], f[1] = shift
        frames += f
    return CONTEXT.pack(ident, ident, tag, 0, cell, *frames)


class Worker:
    def __init__(self, path):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
        self.out = self.proc.stdout.fileno()

    def send(self, data):
        self.proc.stdin.write(data)

    def read_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = os.read(self.out, n - len(data))
            if not chunk:
                break
            data += chunk
        return data

    def reply(self):
        head = self.read_exact(64)
        if len(head) < 64:
            return None
        magic, version, op, size, status, seq, ctx, session, reserved = HEADER.unpack(head)
        payload = self.read_exact(size)
        return dict(magic=magic, version=version, op=op, size=size, status=status, seq=seq, ctx=ctx,
                    session=session, reserved=reserved, payload=payload)

    def ask(self, data):
        self.send(data)
        return self.reply()

    def finish(self, close_input=True):
        if close_input and not self.proc.stdin.closed:
            self.proc.stdin.close()
        code = self.proc.wait(timeout=30)
        rest = self.proc.stdout.read() if not self.proc.stdout.closed else b""
        self.proc.stdout.close()
        return code, rest


def eval_result(reply):
    status, argc, length, steps, name, session = EVAL_HEAD.unpack(reply["payload"][:64])
    return dict(status=status, argc=argc, length=length, steps=steps, name=name.rstrip(b"\0").decode(),
                session=session, text=reply["payload"][64:].decode("utf-8", "replace"))


def exit_codes(path):
    # 0: shutdown is answered, then the worker ends; and end of input before a header.
    w = Worker(path)
    r = w.ask(frame(SHUTDOWN, seq=41))
    check(r and r["status"] == 0 and r["size"] == 0 and r["seq"] == 41, "shutdown reply")
    check(w.finish()[0] == 0, "exit 0 after shutdown")
    w = Worker(path)
    w.send(b"OLSP\x03")  # a header cut short is end of input
    check(w.finish()[0] == 0, "exit 0 at end of input inside a header")

    # 2: bad magic (and a bad version too: the magic is checked first); op and sequence echoed.
    w = Worker(path)
    r = w.ask(frame(PING, seq=7, ctx=9, magic=b"XLSP", version=2))
    check(r and r["status"] == 1 and r["magic"] == b"OLSP" and r["version"] == 3, "bad magic answered with 1")
    check(r and r["op"] == PING and r["seq"] == 7 and r["ctx"] == 9, "bad magic reply echoes the header")
    check(w.finish()[0] == 2, "exit 2 after a bad magic")

    # 3: bad version.
    w = Worker(path)
    r = w.ask(frame(PING, version=4))
    check(r and r["status"] == 2, "bad version answered with 2")
    check(w.finish()[0] == 3, "exit 3 after a bad version")

    # 4: a payload above 1 MiB is refused before it is read; 1 MiB itself is fine.
    w = Worker(path)
    r = w.ask(frame(PING, b"\0" * MIB, seq=2))
    check(r and r["status"] == 0 and r["seq"] == 2, "a ping with a 1 MiB payload is answered")
    r = w.ask(frame(PING, seq=3, size=MIB + 1))
    check(r and r["status"] == 3 and r["size"] == 0, "a payload of 1 MiB + 1 is answered with 3")
    check(w.finish()[0] == 4, "exit 4 after a payload above 1 MiB")

    # 5: the payload ends early; no reply.
    w = Worker(path)
    w.send(frame(EVALUATE, size=100) + b"(+ 1 2)")
    code, rest = w.finish()
    check(code == 5 and rest == b"", "exit 5 without a reply when the payload is cut")

    # 6: nobody reads the replies.
    w = Worker(path)
    w.proc.stdout.close()
    w.send(frame(PING))
    check(w.finish()[0] == 6, "exit 6 when the reply header cannot be written")

    # 7: the reply header went out, its payload cannot: the host reads the header and leaves.
    w = Worker(path)
    big = '"' + "x" * (400 * 1024) + '"'
    w.send(frame(EVALUATE, big.encode()))
    head = w.read_exact(64)
    check(len(head) == 64 and HEADER.unpack(head)[3] == len(big) + 64, "large result announced")
    w.proc.stdout.close()
    check(w.finish()[0] == 7, "exit 7 when the reply payload cannot be written")


def statuses(path):
    w = Worker(path)
    seq = iter(range(100, 1000))

    def ask(op, payload=b"", ctx=0, session=0):
        s = next(seq)
        r = w.ask(frame(op, payload, seq=s, ctx=ctx, session=session))
        check(r is not None, f"reply to op {op}")
        if r:
            check(r["seq"] == s and r["ctx"] == ctx and r["op"] == op, f"op {op} reply echoes its request")
            check(r["session"] == 0 and r["reserved"] == bytes(24), f"op {op} reply: session and reserved 0")
        return r or dict(status=-1, size=-1, payload=b"")

    check(ask(PING, b"ignored")["status"] == 0, "status 0 for a ping with a payload")
    # 3: a payload of the wrong size; 4: a well-formed point request for no registered context.
    check(ask(PROJECT, bytes(31), ctx=5)["status"] == 3, "status 3 for a 31-byte point request")
    check(ask(PROJECT, POINT.pack(1, 2, 0, 0, 0), ctx=5)["status"] == 4, "status 4 for an unknown context")
    check(ask(REGISTER, context(6), ctx=5)["status"] == 3, "status 3 when the record's id is not the header's")

    # 0 with answers: register, project, transform, unproject.
    check(ask(REGISTER, context(5, cell=2.0, tag=77, shift=(10.0, 20.0)), ctx=5)["status"] == 0, "register")
    r = ask(PROJECT, POINT.pack(3.0, 5.0, 1.0, 0, 0), ctx=5)
    check(r["status"] == 0 and r["size"] == 64, "project answered")
    if r["size"] == 64:
        x, y, z, cx, cy, key, tag = struct.unpack("<dddqqQI12x", r["payload"])
        check((x, y, z, cx, cy, tag) == (3.0, 5.0, 1.0, 1, 2, 77), "project: grid point, cells and tag")
    r = ask(TRANSFORM, POINT.pack(3.0, 5.0, 0.0, 0, 1), ctx=5)
    check(r["status"] == 0 and r["payload"][:24] == struct.pack("<ddd", -7.0, -15.0, 0.0), "transform into frame 1")
    r = ask(UNPROJECT, POINT.pack(3.0, 5.0, 0.0, 0, 1), ctx=5)
    check(r["status"] == 0 and r["payload"][:24] == struct.pack("<ddd", -7.0, -15.0, 0.0), "unproject into frame 1")
    check(ask(PROJECT, POINT.pack(1, 2, 0, 5, 0), ctx=5)["status"] == 3, "status 3 for frame byte 5")
    # 5: a context whose grid cannot take points.
    check(ask(REGISTER, context(8, cell=0.0), ctx=8)["status"] == 0, "register a zero cell size")
    check(ask(PROJECT, POINT.pack(1, 2, 0, 0, 0), ctx=8)["status"] == 5, "status 5 for a zero cell size")
    # 6: an unknown request code, with a payload.
    check(ask(10, b"abc")["status"] == 6, "status 6 for code 10")
    # Arithmetic: 0 with the answer, 7 for a tiny divisor, 6 for operation 0, 3 for a NaN.
    r = ask(ARITH, ARITHMETIC.pack(7, 4, 1.0, 2.0, 0.0, 3.0, 0, 0, 0))
    check(r["status"] == 0 and r["payload"] == struct.pack("<dd", 4.0, 2.0) + bytes(48), "polar (1,2) 0 3")
    r = ask(ARITH, ARITHMETIC.pack(4, 2, 1.0, 1e-300, 0, 0, 0, 0, 0))
    check(r["status"] == 7 and r["size"] == 64 and r["payload"][:8] == struct.pack("<d", 0.0), "status 7")
    check(ask(ARITH, ARITHMETIC.pack(0, 2, 1.0, 2.0, 0, 0, 0, 0, 0))["status"] == 6, "status 6 for operation 0")
    check(ask(ARITH, ARITHMETIC.pack(1, 1, math.nan, 0, 0, 0, 0, 0, 0))["status"] == 3, "status 3 for NaN")
    check(ask(ARITH, bytes(63))["status"] == 3, "status 3 for a 63-byte arithmetic request")

    # Evaluations: 0, 8, 9, 10, 11, each with its result payload.
    r = ask(EVALUATE, b"(SETQ A (+ 40 2))")
    e = eval_result(r)
    check(r["status"] == 0 and e["status"] == 0 and e["text"] == "42" and e["session"] == 0, "evaluate 42")
    r = ask(EVALUATE, b"(+ 1")
    check(r["status"] == 8 and eval_result(r)["status"] == 1, "status 8 for unreadable source")
    r = ask(EVALUATE, b"(FOO)")
    check(r["status"] == 9 and eval_result(r)["text"] == "unsupported LISP function: FOO", "status 9")
    r = ask(EVALUATE, b"(WHILE T)")
    e = eval_result(r)
    # A sanitizer build may spend the CPU-time budget before the 250,000 steps; both end the run with status 10.
    slow = os.environ.get("ORV_SLOW_BUILD") == "1"
    check(r["status"] == 10 and ((e["text"] == "LISP evaluation step limit exceeded" and e["steps"] > 250000) or
                                 (slow and e["text"] == "LISP evaluation time limit exceeded")),
          "status 10 for the step limit")
    check(ask(EVALUATE, b"1", ctx=99)["status"] == 4, "status 4 for an evaluation in an unknown context")
    r = ask(EVALUATE, b'(SETQ P (GETPOINT "pick" A)) (CAR P)')
    e = eval_result(r)
    check(r["status"] == 11 and e["status"] == 4 and e["name"] == "GETPOINT" and e["argc"] == 2, "status 11")
    check(e["text"] == '("pick" 42)' and e["session"] == 1, "suspended run: arguments and session 1")
    # Resume: an unknown session is 3; an answer that is not one form is 8 and ends the session.
    check(ask(RESUME, b"(1 2)", session=7)["status"] == 3, "status 3 for an unknown session")
    r = ask(RESUME, b"(1 2", session=1)
    check(r["status"] == 8 and eval_result(r)["text"].startswith("host response parse error: "), "bad answer")
    check(ask(RESUME, b"(1 2)", session=1)["status"] == 3, "the session ended with the bad answer")
    r = ask(EVALUATE, b'(SETQ P (GETPOINT "pick" A)) (CAR P)')
    session = eval_result(r)["session"]
    check(session == 2, "the next session is 2")
    r = ask(RESUME, b'(7 "a\\"b\\\\c" 0)', session=session)
    e = eval_result(r)
    check(r["status"] == 0 and e["text"] == "7" and e["session"] == 0, "resumed run completes with the answer")
    check(ask(CANCEL, session=0)["status"] == 0 and ask(CANCEL, session=12345)["status"] == 0, "cancel: 0")
    r = ask(SHUTDOWN)
    check(r["status"] == 0, "shutdown")
    check(w.finish()[0] == 0, "exit 0 after shutdown")


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    exit_codes(sys.argv[1])
    statuses(sys.argv[1])
    for f in failures:
        print("FAILED:", f)
    if not failures:
        print("every exit code and status checked")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
