#!/usr/bin/env python3
"""An X display that goes wrong on purpose, for the tests of how a helper ends.

    x-cut.py MODE READY-FILE

Listens on TCP 127.0.0.1 at 6000 + N for a free display number N, writes "127.0.0.1:N" (a DISPLAY
value) into READY-FILE, and serves every client that connects according to MODE:

  silent        accepts the connection and never answers
  setup         relays the client to the real server ($DISPLAY) until the server's reply to the
                connection setup has reached the client, then hangs up on both
  OPCODE        relays the client to the real server and hangs up on both, instead of passing the
                request on, at the client's first request with that major opcode (1 CreateWindow,
                8 MapWindow, ...)

The real server is reached through its local socket, so it takes the client without a cookie.
"""

import os
import socket
import struct
import sys
import threading


def listen():
    for number in range(150, 400):
        server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            server.bind(("127.0.0.1", 6000 + number))
        except OSError:
            server.close()
            continue
        server.listen(16)
        return server, number
    sys.exit("x-cut: no free display number")


def real_server():
    display = os.environ["DISPLAY"]
    number = display.rsplit(":", 1)[1].split(".")[0]
    upstream = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    upstream.connect("/tmp/.X11-unix/X" + number)
    return upstream


def read_exactly(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def pad(n):
    return (n + 3) & ~3


def hang_up(*socks):
    for sock in socks:
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        sock.close()


def relay_setup_reply(upstream, client, order):
    """Passes the server's answer to the connection setup on whole: 8 bytes, then its length."""
    head = read_exactly(upstream, 8)
    rest = read_exactly(upstream, 4 * struct.unpack(order + "H", head[6:8])[0])
    client.sendall(head + rest)


def serve(client, mode):
    if mode == "silent":
        client.recv(1 << 16)
        threading.Event().wait()
    upstream = real_server()
    try:
        # The setup request: byte order, then the lengths of the authorization name and data.
        head = read_exactly(client, 12)
        order = "<" if head[0:1] == b"l" else ">"
        name_length, data_length = struct.unpack(order + "HH", head[6:10])
        upstream.sendall(head + read_exactly(client, pad(name_length) + pad(data_length)))
        relay_setup_reply(upstream, client, order)
        if mode == "setup":
            hang_up(client, upstream)
            return
        cut_at = int(mode)
        threading.Thread(target=pass_replies, args=(upstream, client), daemon=True).start()
        while True:
            request = read_exactly(client, 4)
            length = struct.unpack(order + "H", request[2:4])[0]
            if length == 0:  # BIG-REQUESTS: the length follows in 32 bits
                extended = read_exactly(client, 4)
                request += extended
                length = struct.unpack(order + "I", extended)[0] - 1
            body = read_exactly(client, 4 * length - 4)
            if request[0] == cut_at:
                hang_up(client, upstream)
                return
            upstream.sendall(request + body)
    except (EOFError, OSError):
        hang_up(client, upstream)


def pass_replies(upstream, client):
    try:
        while True:
            data = upstream.recv(1 << 16)
            if not data:
                break
            client.sendall(data)
    except OSError:
        pass
    hang_up(client, upstream)


def main():
    mode, ready_file = sys.argv[1], sys.argv[2]
    server, number = listen()
    with open(ready_file + ".part", "w") as ready:
        ready.write("127.0.0.1:%d\n" % number)
    os.rename(ready_file + ".part", ready_file)
    while True:
        client, _ = server.accept()
        threading.Thread(target=serve, args=(client, mode), daemon=True).start()


main()
