#!/usr/bin/python3
"""Scale emulator for the two serial makes, on a serial line (a pty).

    zuv-scale --make vagar|tarel --port PATH [--weight GRAMS]

Each request (a burst of bytes) is checked byte by byte against the make's
request and reported on stdout as "REQ <hex>" (well-formed) or "BAD <hex>"
(ignored, no answer). Commands on stdin change the answer; each is confirmed
with "OK" (or "ERR ..."):
    weight N       answer N grams (the default answer, 0 g at start); tarel
                   sends a negative weight as "-" and four digits; a weight
                   the frame cannot carry (vagar above 999999 g or below 0,
                   tarel above 99999 g or below -9999 g) is sent as the
                   overload frame (vagar six FF bytes, tarel "-----")
    split          send the next answers in two parts 100 ms apart
    whole          send answers in one write again
    silent         answer nothing
    size N         the weight answer cut or padded to N bytes
    raw HEX        answer exactly these bytes
    quit
"""
import argparse
import os
import select
import sys
import termios
import time
import tty

GAP = 0.05  # a request is over after this much silence


class Make:
    def __init__(self, name):
        self.name = name
        self.size = 18 if name == "vagar" else 17

    def request_ok(self, req):
        if self.name == "vagar":
            return req == b"\x00\x00\x03"
        if len(req) != 8 or req[:3] != b"\x00\x00\x02":
            return False
        digits = req[3:]
        if digits[:1] == b"-":
            digits = digits[1:]
        return len(digits) > 0 and digits.isdigit()

    def answer(self, grams):
        # A weight the frame cannot carry comes as an overload frame, never
        # as its lower digits.
        if self.name == "vagar":
            if 0 <= grams <= 999999:
                head = bytes((grams // 10 ** i) % 10 for i in range(6))
            else:
                head = b"\xff" * 6
        else:
            if 0 <= grams <= 99999:
                text = b"%05d" % grams
            elif -9999 <= grams < 0:
                text = b"-%04d" % -grams
            else:
                text = b"-----"
            head = text[::-1]
        return head + bytes(range(0x30, 0x30 + self.size - len(head)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--make", choices=["vagar", "tarel"], required=True)
    ap.add_argument("--port", required=True)
    ap.add_argument("--weight", type=int, default=0)
    args = ap.parse_args()
    make = Make(args.make)

    fd = os.open(args.port, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    mode = {"kind": "weight", "grams": args.weight, "size": None, "raw": b"", "split": False}

    def out(line):
        sys.stdout.write(line + "\n")
        sys.stdout.flush()

    def reply():
        if mode["kind"] == "silent":
            return None
        if mode["kind"] == "raw":
            return mode["raw"]
        data = make.answer(mode["grams"])
        if mode["size"] is not None:
            n = mode["size"]
            data = (data + b"\x00" * n)[:n]
        return data

    def command(line):
        parts = line.split()
        if not parts:
            return
        cmd, rest = parts[0], parts[1:]
        try:
            if cmd == "weight":
                mode.update(kind="weight", grams=int(rest[0]), size=None)
            elif cmd == "silent":
                mode.update(kind="silent")
            elif cmd == "size":
                mode.update(kind="weight", size=int(rest[0]))
            elif cmd == "raw":
                mode.update(kind="raw", raw=bytes.fromhex("".join(rest)))
            elif cmd == "split":
                mode["split"] = True
            elif cmd == "whole":
                mode["split"] = False
            elif cmd == "quit":
                sys.exit(0)
            else:
                raise ValueError(cmd)
            out("OK")
        except (ValueError, IndexError) as e:
            out("ERR " + str(e))

    pending = b""
    stdin_buf = b""
    out("READY")
    while True:
        timeout = GAP if pending else None
        ready, _, _ = select.select([fd, sys.stdin.fileno()], [], [], timeout)
        if not ready and pending:
            req, pending = pending, b""
            if not make.request_ok(req):
                out("BAD " + req.hex())
                continue
            out("REQ " + req.hex())
            data = reply()
            if data:
                if mode["split"] and len(data) > 1:
                    half = len(data) // 2
                    os.write(fd, data[:half])
                    time.sleep(0.1)
                    os.write(fd, data[half:])
                else:
                    os.write(fd, data)
            continue
        if fd in ready:
            try:
                pending += os.read(fd, 256)
            except OSError:
                time.sleep(GAP)  # the other end is closed for now
        if sys.stdin.fileno() in ready:
            chunk = os.read(sys.stdin.fileno(), 4096)
            if not chunk:
                return
            stdin_buf += chunk
            while b"\n" in stdin_buf:
                line, stdin_buf = stdin_buf.split(b"\n", 1)
                command(line.decode())


if __name__ == "__main__":
    main()
