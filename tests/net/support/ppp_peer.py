#!/usr/bin/python3
"""A scripted PPPoE access concentrator with its PPP peer, for the namespace
tests: discovery (PADO with a cookie, PADS), its own LCP request asking for
the case's authentication, PAP or CHAP-MD5 (hashlib) as authenticator, and
IPCP handing out 10.0.0.7 with DNS 8.8.8.8 and 8.8.4.4. Frames are built
and taken apart with scapy's Ethernet and PPPoE codecs; the state machine
is this script's own. Prints "ready" once it listens.

With --tun the peer also carries IPv4: it holds a TUN in its namespace with
10.0.0.1 and the client's 10.0.0.7 as the far end, writes the IPv4 packets
of the client's session frames there and sends what the kernel routes to
10.0.0.7 back as session frames (PPP protocol 0x0021), so servers in its
namespace answer the client over the session.

Cases: pap, chap, noauth, mschap, pap-nak, chap-fail, reject-dns2,
lose-client-request, lose-own-ack, padt-in-lcp, silent.
"""
import argparse
import fcntl
import hashlib
import os
import select
import socket
import struct
import subprocess
import sys

from scapy.layers.l2 import Ether
from scapy.layers.ppp import PPPoE, PPPoED
from scapy.packet import Raw

SESSION = 0x0042
COOKIE = bytes(range(0xC0, 0xD0))
PASSWORD = b"s3cret-Pa55"
PEER_ADDRESS = "10.0.0.1"
CLIENT_ADDRESS = "10.0.0.7"
TUNSETIFF = 0x400454CA
IFF_TUN_NO_PI = 0x0001 | 0x1000
WANTED = {0x03: bytes([10, 0, 0, 7]), 0x81: bytes([8, 8, 8, 8]), 0x83: bytes([8, 8, 4, 4])}


def tag(kind, value):
    return struct.pack("!HH", kind, len(value)) + value


def tags_of(payload):
    out, at = {}, 0
    while at + 4 <= len(payload):
        kind, length = struct.unpack("!HH", payload[at:at + 4])
        out[kind] = payload[at + 4:at + 4 + length]
        at += 4 + length
    return out


def ppp(code, ident, data):
    return struct.pack("!BBH", code, ident, len(data) + 4) + data


def open_tun(name):
    """The TUN `name` up with PEER_ADDRESS and the client as its far end."""
    fd = os.open("/dev/net/tun", os.O_RDWR)
    fcntl.ioctl(fd, TUNSETIFF, struct.pack("16sH", name.encode(), IFF_TUN_NO_PI))
    for step in (["ip", "addr", "add", PEER_ADDRESS, "peer", CLIENT_ADDRESS + "/32", "dev", name],
                 ["ip", "link", "set", name, "mtu", "1492", "up"]):
        subprocess.run(step, check=True)
    return fd


class Peer:
    def __init__(self, iface, case, tun=None):
        self.case = case
        self.tun = open_tun(tun) if tun else None
        self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x0003))
        self.sock.bind((iface, 0))
        self.mac = self.sock.getsockname()[4]
        self.client = None
        self.auth = {"pap": "pap", "pap-nak": "pap", "reject-dns2": "pap", "lose-client-request": "pap",
                     "lose-own-ack": "pap", "padt-in-lcp": "pap", "silent": "pap", "chap": "chap",
                     "chap-fail": "chap", "noauth": None, "mschap": "mschap"}[case]
        self.lcp_started = self.ipcp_started = self.ipcp_acked = False
        self.client_requests = self.acks = 0
        self.challenge = bytes((i * 7 + 1) & 0xFF for i in range(24))

    def send_discovery(self, code, session, payload):
        frame = Ether(dst=self.client, src=self.mac, type=0x8863) / PPPoED(
            code=code, sessionid=session, len=len(payload)) / Raw(payload)
        self.sock.send(bytes(frame))

    def send_ppp(self, protocol, packet):
        body = struct.pack("!H", protocol) + packet
        frame = Ether(dst=self.client, src=self.mac, type=0x8864) / PPPoE(
            sessionid=SESSION, len=len(body)) / Raw(body)
        self.sock.send(bytes(frame))

    def run(self):
        print("ready", flush=True)
        while True:
            if self.tun is not None:
                readable, _, _ = select.select([self.sock, self.tun], [], [])
                if self.tun in readable:
                    self.from_tun(os.read(self.tun, 2048))
                if self.sock not in readable:
                    continue
            data = self.sock.recv(2048)
            frame = Ether(data)
            if frame.src == self.mac_text() or frame.type not in (0x8863, 0x8864):
                continue
            if self.case == "silent" and frame.type == 0x8864:
                continue
            if frame.type == 0x8863:
                self.discovery(frame, data[14:])
            else:
                # The PPPoE length, not the frame, ends the body (Ethernet pads short frames).
                self.session(data[20:20 + struct.unpack("!H", data[18:20])[0]])

    def from_tun(self, packet):
        # Only IPv4 once the client's session is known; the kernel's IPv6 stays.
        if self.client is not None and self.ipcp_acked and packet[0] >> 4 == 4:
            self.send_ppp(0x0021, packet)

    def mac_text(self):
        return ":".join("%02x" % b for b in self.mac)

    def discovery(self, frame, header):
        code = header[1]
        tags = tags_of(header[6:6 + struct.unpack("!H", header[4:6])[0]])
        self.client = frame.src
        uniq = tags.get(0x0103, b"")
        if code == 0x09:
            self.send_discovery(0x07, 0, tag(0x0101, b"BIOS") + tag(0x0102, b"orn-scapy") +
                                tag(0x0104, COOKIE) + tag(0x0103, uniq))
        elif code == 0x19 and tags.get(0x0104) == COOKIE:
            self.send_discovery(0x65, SESSION, tag(0x0101, b"BIOS") + tag(0x0103, uniq))

    def session(self, body):
        protocol = struct.unpack("!H", body[:2])[0]
        packet = body[2:]
        code, ident = packet[0], packet[1]
        if protocol == 0xC021:
            self.lcp(packet)
        elif protocol == 0xC023 and code == 1:
            ok = self.case != "pap-nak"
            self.send_ppp(0xC023, ppp(2 if ok else 3, ident, b"\x00"))
            if ok:
                self.start_ipcp()
        elif protocol == 0xC223 and code == 2:
            digest = hashlib.md5(bytes([ident]) + PASSWORD + self.challenge).digest()
            ok = packet[4] == 16 and packet[5:21] == digest and self.case != "chap-fail"
            self.send_ppp(0xC223, ppp(3 if ok else 4, ident, b""))
            if ok:
                self.start_ipcp()
        elif protocol == 0x8021:
            self.ipcp(packet)
        elif protocol == 0x0021 and self.tun is not None:
            os.write(self.tun, packet)

    def lcp(self, packet):
        code = packet[0]
        if code == 1:
            self.client_requests += 1
            if self.case == "lose-client-request" and self.client_requests == 1:
                return
            if self.case == "padt-in-lcp":
                self.send_discovery(0xA7, SESSION, b"")
                return
            if not self.lcp_started:
                self.lcp_started = True
                options = bytes([1, 4, 0x05, 0xD4, 5, 6, 0x0A, 0x0B, 0x0C, 0x0D])
                if self.auth == "pap":
                    options += bytes([3, 4, 0xC0, 0x23])
                elif self.auth == "chap":
                    options += bytes([3, 5, 0xC2, 0x23, 5])
                elif self.auth == "mschap":
                    options += bytes([3, 5, 0xC2, 0x23, 0x81])
                self.send_ppp(0xC021, ppp(1, 0x50, options))
            self.acks += 1
            if self.case == "lose-own-ack" and self.acks == 1:
                return
            self.send_ppp(0xC021, bytes([2]) + packet[1:])
        elif code == 2:
            if self.auth == "chap":
                self.send_ppp(0xC223, ppp(1, 0x2A, bytes([24]) + self.challenge + b"scapy"))
            elif self.auth is None:
                self.start_ipcp()
        elif code == 3 and self.auth == "mschap":
            self.auth = "pap"
            self.send_ppp(0xC021, ppp(1, 0x51, bytes([1, 4, 0x05, 0xD4, 5, 6, 0x0A, 0x0B, 0x0C, 0x0D,
                                                      3, 4, 0xC0, 0x23])))

    def start_ipcp(self):
        if not self.ipcp_started:
            self.ipcp_started = True
            self.send_ppp(0x8021, ppp(1, 0x60, bytes([3, 6, 10, 0, 0, 1])))

    def ipcp(self, packet):
        code, ident = packet[0], packet[1]
        if code == 2:
            self.ipcp_acked = True
            return
        if code != 1:
            return
        if not self.ipcp_acked:
            self.ipcp_started = False
            self.start_ipcp()
        options = packet[4:struct.unpack("!H", packet[2:4])[0]]
        nak = b""
        for at in range(0, len(options) - 5, 6):
            kind, value = options[at], options[at + 2:at + 6]
            if kind == 0x83 and self.case == "reject-dns2":
                self.send_ppp(0x8021, ppp(4, ident, options[at:at + 6]))
                return
            if kind in WANTED and value != WANTED[kind]:
                nak += bytes([kind, 6]) + WANTED[kind]
        if nak:
            self.send_ppp(0x8021, ppp(3, ident, nak))
        else:
            self.send_ppp(0x8021, bytes([2]) + packet[1:])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--iface", required=True)
    parser.add_argument("--case", required=True)
    parser.add_argument("--tun")
    args = parser.parse_args()
    Peer(args.iface, args.case, args.tun).run()


if __name__ == "__main__":
    sys.exit(main())
