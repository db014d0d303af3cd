#!/usr/bin/python3
"""A scripted HTTP server for the namespace tests (standard library only).

Accepts connections on --listen:80 and answers every request with the
response of --case around the bytes of --body, then prints "ready" once it
is bound. The cases are the responses the HTTP client must take apart in
segments, and the ones it must refuse without hanging. The case
"paced-files" serves the files of the folder --body by path instead, a
bigger file in small pieces with pauses, as a slow server would.
"""
import argparse
import gzip
import os
import signal
import socket
import sys
import time

LIMIT = 64 * 1024 * 1024


def header(lines):
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def ok(length, extra=()):
    return ["HTTP/1.1 200 OK", "Server: responder", *extra,
            "Content-Length: %d" % length, "Connection: keep-alive"]


def send_pieces(conn, pieces, pause):
    for piece in pieces:
        conn.sendall(piece)
        time.sleep(pause)


def answer(case, conn, body, served):
    """Sends one response; returns False when the connection is to close."""
    if case == "ok":
        conn.sendall(header(ok(len(body))) + body)
    elif case == "cl-zero":
        conn.sendall(header(ok(0)))
    elif case == "not-found":
        text = b"<html>not here</html>"
        conn.sendall(header(["HTTP/1.1 404 Not Found", "Content-Length: %d" % len(text)]) + text)
    elif case == "segments":
        # Many small segments, each sent on its own.
        data = header(ok(len(body))) + body
        send_pieces(conn, [data[at:at + 700] for at in range(0, len(data), 700)], 0.002)
    elif case == "close-after-body":
        conn.sendall(header(ok(len(body))) + body)
        return False
    elif case == "no-length":
        conn.sendall(header(["HTTP/1.1 200 OK", "Connection: close"]) + body)
        return False
    elif case == "split-header":
        data = header(ok(len(body))) + body
        send_pieces(conn, [data[:5], data[5:23], data[23:40], data[40:]], 0.05)
    elif case == "chunked":
        chunk = b"%x\r\n" % len(body) + body + b"\r\n0\r\n\r\n"
        conn.sendall(header(["HTTP/1.1 200 OK", "Transfer-Encoding: chunked"]) + chunk)
    elif case == "gzip":
        packed = gzip.compress(body)
        conn.sendall(header(ok(len(packed), ["Content-Encoding: gzip"])) + packed)
    elif case == "lowercase":
        conn.sendall(header(["HTTP/1.1 200 OK", "content-length:%d" % len(body)]) + body)
    elif case == "stall":
        data = header(ok(len(body))) + body
        conn.sendall(data[:len(data) // 2])
        time.sleep(3600)
    elif case == "over-limit":
        conn.sendall(header(ok(LIMIT + 1)) + body[:1000])
    elif case == "longer":
        conn.sendall(header(ok(len(body))) + body + b"TRAILING BYTES NOT ANNOUNCED")
    elif case == "close-after-index":
        if served > 0:
            return False
        conn.sendall(header(ok(len(body))) + body)
        return False
    else:
        raise SystemExit("unknown case " + case)
    return True


def serve_file(conn, root, request):
    """paced-files: the file the request names under the folder root, or 404."""
    parts = request.split(b" ", 2)
    path = parts[1].decode("latin-1") if len(parts) > 2 else "/"
    full = os.path.realpath(os.path.join(root, path.lstrip("/")))
    if not full.startswith(os.path.realpath(root) + os.sep) or not os.path.isfile(full):
        text = b"<html>not here</html>"
        conn.sendall(header(["HTTP/1.1 404 Not Found", "Content-Length: %d" % len(text)]) + text)
        return
    with open(full, "rb") as source:
        body = source.read()
    data = header(ok(len(body))) + body
    if len(body) < 256:
        conn.sendall(data)
    else:
        send_pieces(conn, [data[at:at + 16] for at in range(0, len(data), 16)], 0.02)


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        got = conn.recv(4096)
        if not got:
            return None
        data += got
    return data


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--listen", required=True)
    parser.add_argument("--case", required=True)
    parser.add_argument("--body", required=True)
    args = parser.parse_args()
    signal.signal(signal.SIGPIPE, signal.SIG_IGN)
    body = b""
    if args.case != "paced-files":
        with open(args.body, "rb") as source:
            body = source.read()
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((args.listen, 80))
    server.listen(4)
    print("ready", flush=True)
    sys.stdout.close()
    served = 0
    while True:
        conn, _ = server.accept()
        try:
            while True:
                request = read_request(conn)
                if request is None:
                    break
                if args.case == "paced-files":
                    serve_file(conn, args.body, request)
                    continue
                keep = answer(args.case, conn, body, served)
                served += 1
                if not keep:
                    break
        except OSError:
            pass
        conn.close()


if __name__ == "__main__":
    main()
