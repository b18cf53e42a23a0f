#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# A small client of the note protocol for the package test: sends each
# request given on the command line as one frame to 127.0.0.1:PORT and
# prints the text of each answer frame, one a line.
#   note_client.py PORT 'register:alice secret Alice alice@example.test' 'login:alice secret'
import base64
import socket
import sys

SEP = "\x04"


def request_text(request):
    verb, _, rest = request.partition(":")
    fields = rest.split(" ")
    if verb == "register":
        return "register:3.1=" + SEP.join(fields)
    if verb == "login":
        record = SEP.join([fields[0], fields[1], "0", "3600", "3076", "Y"])
        return "login:3.1=" + base64.b64encode(record.encode()).decode()
    raise SystemExit("unknown request " + request)


def next_frame(sock, buffer):
    while True:
        start = buffer.find(b"\x02")
        end = buffer.find(b"\x03", start + 1) if start >= 0 else -1
        if end >= 0:
            return buffer[start + 1:end].decode(), buffer[end + 1:]
        data = sock.recv(4096)
        if not data:
            raise SystemExit("connection closed")
        buffer += data


def main():
    port = int(sys.argv[1])
    with socket.create_connection(("127.0.0.1", port), timeout=20) as sock:
        buffer = b""
        greeted = False
        for request in sys.argv[2:]:
            sock.sendall(b"\x02" + request_text(request).encode() + b"\x03")
            answer, buffer = next_frame(sock, buffer)
            # The greeting comes once, after the first request arrives.
            if not greeted:
                if not answer.startswith("hello="):
                    raise SystemExit("no greeting: " + answer)
                greeted = True
                answer, buffer = next_frame(sock, buffer)
            print(answer)


main()
