#!/usr/bin/python3
"""A scripted DNS responder for the namespace tests (standard library only).

Answers every A query on --listen:--port with the answer of --case, built
from the query it answers, and prints "ready" once it is bound. The cases
are the faults the DNS client must refuse and the few shapes it must take.
"""
import argparse
import socket
import struct
import sys


def header(query_id, flags=0x8180, qdcount=1, ancount=1):
    return query_id + struct.pack(">HHHHH", flags, qdcount, ancount, 0, 0)


def answer(rtype, rdata, rdlength=None, rclass=1):
    # Owner name compressed to the question's name at offset 12.
    length = len(rdata) if rdlength is None else rdlength
    return struct.pack(">HHHIH", 0xC00C, rtype, rclass, 60, length) + rdata


def respond(case, query, address):
    query_id, question = query[0:2], query[12:]
    a_record = answer(1, address)
    flip = lambda data, at: data[:at] + bytes([data[at] ^ 0xFF]) + data[at + 1:]
    cases = {
        "a": lambda: header(query_id) + question + a_record,
        "id-first-byte": lambda: flip(header(query_id), 0) + question + a_record,
        "id-second-byte": lambda: flip(header(query_id), 1) + question + a_record,
        "no-qr-no-rd": lambda: header(query_id, flags=0x0080) + question + a_record,
        "no-ra": lambda: header(query_id, flags=0x8100) + question + a_record,
        "rd-ra-only": lambda: header(query_id, flags=0x0180) + question + a_record,
        "qdcount": lambda: header(query_id, qdcount=2) + question + a_record,
        "qname": lambda: header(query_id) + flip(question, 1) + a_record,
        "ancount-zero": lambda: header(query_id, ancount=0) + question,
        "rdlength-past-end": lambda: header(query_id) + question + answer(1, address, 0x0100),
        "ancount-past-end": lambda: header(query_id, ancount=2) + question
        + answer(5, b"\x00" * 8),
        "a-rdlength-6": lambda: header(query_id) + question + answer(1, address + b"\x00\x00"),
        "type-0101": lambda: header(query_id) + question + answer(0x0101, address),
        "cname-200-then-a": lambda: header(query_id, ancount=2) + question
        + answer(5, bytes(range(200))) + a_record,
        "truncated-header": lambda: query_id + b"\x81",
    }
    return cases[case]()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--listen", required=True)
    parser.add_argument("--port", type=int, default=53)
    parser.add_argument("--case", required=True)
    parser.add_argument("--address", default="192.0.2.80")
    args = parser.parse_args()
    address = socket.inet_aton(args.address)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((args.listen, args.port))
    print("ready", flush=True)
    while True:
        query, peer = sock.recvfrom(512)
        if args.case == "silent" or len(query) < 12:
            continue
        sock.sendto(respond(args.case, query, address), peer)


if __name__ == "__main__":
    sys.exit(main())
