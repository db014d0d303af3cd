#!/usr/bin/env python3
"""A small QMP client for the qemu tests: runs commands on a running qemu's
QMP socket, each within a time-out.

  qmp.py SOCKET send-key KEY [KEY ...]   press and release the keys together
  qmp.py SOCKET type TEXT                type TEXT key by key ([a-z0-9 .:-], "\\n" is Enter)
  qmp.py SOCKET screendump FILE          the display as a PNG (FILE.png) or a PPM (FILE.ppm)
  qmp.py SOCKET pointer-by DX DY         move the mouse by DX, DY
  qmp.py SOCKET pointer-at X Y W H       put the tablet's pointer on pixel X, Y of a W x H screen
  qmp.py SOCKET button NAME down|up      press or release a mouse button (left, right ...)
  qmp.py SOCKET stop | cont              pause the guest, let it run again
  qmp.py SOCKET system_reset             reset the machine (its flash and disks stay as they are)
  qmp.py SOCKET quit                     end qemu

Exit status 0 when every command succeeded, 1 on a QMP error, 2 on a usage
fault or a socket that does not answer in time.
"""
import json
import socket
import sys
import time

TIMEOUT = 10.0
# The range of qemu's absolute axes, which span the screen (a USB tablet's reports).
ABS_MAX = 0x7FFF
# How long a typed key is held, and the pause before the next one: as a
# person types, so that the guest's keyboard sees each press on its own.
KEY_HOLD_MS = 50
KEY_GAP_SECONDS = 0.1


class QmpError(Exception):
    pass


class Qmp:
    def __init__(self, path):
        deadline = time.monotonic() + TIMEOUT
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.settimeout(TIMEOUT)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        self.buffer = b""
        greeting = self.receive()
        if "QMP" not in greeting:
            raise QmpError("no QMP greeting: %r" % greeting)
        self.execute("qmp_capabilities")

    def receive(self):
        """The next message that is not an asynchronous event."""
        while True:
            while b"\n" not in self.buffer:
                chunk = self.sock.recv(65536)
                if not chunk:
                    raise QmpError("QMP socket closed")
                self.buffer += chunk
            line, self.buffer = self.buffer.split(b"\n", 1)
            if not line.strip():
                continue
            message = json.loads(line)
            if "event" not in message:
                return message

    def execute(self, command, **arguments):
        request = {"execute": command}
        if arguments:
            request["arguments"] = arguments
        self.sock.sendall(json.dumps(request).encode() + b"\n")
        if command == "quit":
            try:
                self.receive()
            except (QmpError, OSError):
                pass
            return {}
        reply = self.receive()
        if "error" in reply:
            raise QmpError("%s: %s" % (command, reply["error"].get("desc", reply["error"])))
        return reply.get("return", {})


PUNCTUATION = {" ": ["spc"], ".": ["dot"], "-": ["minus"], ":": ["shift", "semicolon"]}


def type_keys(text):
    """The qcodes that type text, a list per character: lower-case letters,
    digits, space, Enter and the punctuation of names (. - :)."""
    keys = []
    index = 0
    while index < len(text):
        char = text[index]
        if text.startswith("\\n", index):
            keys.append(["ret"])
            index += 2
            continue
        if char in PUNCTUATION:
            keys.append(PUNCTUATION[char])
        elif char.isascii() and (char.islower() or char.isdigit()):
            keys.append([char])
        else:
            raise ValueError("cannot type %r" % char)
        index += 1
    return keys


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    path, command, arguments = argv[1], argv[2], argv[3:]
    try:
        qmp = Qmp(path)
        if command == "send-key" and arguments:
            keys = [{"type": "qcode", "data": key} for key in arguments]
            qmp.execute("send-key", keys=keys)
        elif command == "type" and len(arguments) == 1:
            for key in type_keys(arguments[0]):
                qmp.execute("send-key", keys=[{"type": "qcode", "data": part} for part in key],
                            **{"hold-time": KEY_HOLD_MS})
                time.sleep(KEY_GAP_SECONDS)
        elif command == "pointer-by" and len(arguments) == 2:
            events = [{"type": "rel", "data": {"axis": axis, "value": int(value)}}
                      for axis, value in zip(("x", "y"), arguments)]
            qmp.execute("input-send-event", events=events)
        elif command == "pointer-at" and len(arguments) == 4:
            x, y, width, height = (int(value) for value in arguments)
            # As qemu's own display scales a pixel onto the axis.
            events = [{"type": "abs", "data": {"axis": axis, "value": at * ABS_MAX // size}}
                      for axis, at, size in (("x", x, width), ("y", y, height))]
            qmp.execute("input-send-event", events=events)
        elif command == "button" and len(arguments) == 2 and arguments[1] in ("down", "up"):
            qmp.execute("input-send-event", events=[{"type": "btn", "data": {
                "button": arguments[0], "down": arguments[1] == "down"}}])
        elif command == "screendump" and len(arguments) == 1:
            kind = "ppm" if arguments[0].endswith(".ppm") else "png"
            qmp.execute("screendump", filename=arguments[0], format=kind)
        elif command in ("stop", "cont", "system_reset") and not arguments:
            qmp.execute(command)
        elif command == "quit" and not arguments:
            qmp.execute("quit")
        else:
            print("qmp.py: unknown command or arguments: %s" % " ".join(argv[2:]), file=sys.stderr)
            return 2
    except QmpError as error:
        print("qmp.py: %s" % error, file=sys.stderr)
        return 1
    except (OSError, ValueError) as error:
        print("qmp.py: %s: %s" % (path, error), file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
