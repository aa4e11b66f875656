#!/usr/bin/env python3
"""Bulk TCP transfers for the shaper's traffic test.

  qos_bulk.py serve ADDR PORT up|down SECONDS   one connection, then exit
  qos_bulk.py connect ADDR PORT up|down SECONDS

"up": the connecting side sends; "down": the serving side sends.  The side
that receives prints its rate in kbit/s, counted from 0.5 s after the first
byte (past the start) to the last byte.  The sender keeps a small send
buffer, so that the transfer ends soon after its time is up.
"""
import socket
import sys
import time


def send(sock, seconds):
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 32768)
    end = time.monotonic() + seconds
    chunk = b"x" * 8192
    try:
        while time.monotonic() < end:
            sock.sendall(chunk)
        sock.shutdown(socket.SHUT_WR)
        sock.recv(1)
    except OSError:
        pass


def receive(sock, seconds):
    sock.settimeout(seconds + 10)
    first = start = last = None
    counted = 0
    while True:
        data = sock.recv(65536)
        if not data:
            break
        last = time.monotonic()
        if first is None:
            first = last
        if last - first < 0.5:
            continue
        if start is None:
            start = last
        else:
            counted += len(data)
    if start is None or last <= start:
        print(0)
    else:
        print(int(counted * 8 / 1000 / (last - start)))


def main():
    role, addr, port, direction, seconds = sys.argv[1:6]
    port, seconds = int(port), float(seconds)
    if role == "serve":
        lsock = socket.socket()
        lsock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        lsock.bind((addr, port))
        lsock.listen(1)
        lsock.settimeout(20)
        sock, _ = lsock.accept()
        sending = direction == "down"
    else:
        deadline = time.monotonic() + 10
        while True:
            try:
                sock = socket.create_connection((addr, port), timeout=2)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        sending = direction == "up"
    if sending:
        send(sock, seconds)
    else:
        receive(sock, seconds)
    sock.close()


main()
