#!/usr/bin/env python3
"""An update feed server on the loopback interface that misbehaves on purpose.

Usage: hostile_feed_server.py MODE PORT_FILE
  endless   a chunked body that never ends, sent as fast as the client reads
  drip      a chunked body of one byte every 5 seconds, never ending
  notes20   a feed with 20 MB of notes (with a Content-Length)
  bignotes  a newer version whose notes stay under the size limit but are far too long to show,
            with characters that reorder text
  none      a feed with the same version (nothing to show)
Writes the chosen port to PORT_FILE, then one line to stdout per request when it ends:
  FEED mode=... served_bytes=... seconds=... end=client-closed|done
"""
import select
import socket
import sys
import threading
import time


def body_for(mode):
    if mode == "notes20":
        return b'{"version": "99.0", "download": "https://example.org/v.tar", "notes": "' + b"n" * (20 << 20) + b'"}'
    if mode == "bignotes":
        notes = "Fixes \\u202egnp.exe\\u202c and more." + "".join("\\nline %d with some words" % i for i in range(20000))
        notes += "x" * 300000
        return ('{"version": "99.0.\\u2067' + "long" * 40 + '", "download": "https://example.org/v.tar", "notes": "'
                + notes + '"}').encode()
    return b'{"version": "0.0.1", "download": "https://example.org/v.tar"}'


def serve(conn, mode):
    start = time.monotonic()
    sent = 0
    end = "done"
    try:
        conn.settimeout(30)
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = conn.recv(4096)
            if not chunk:
                return
            request += chunk
        conn.settimeout(None)
        if mode in ("endless", "drip"):
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n")
            if mode == "endless":
                piece = b"x" * 65536
                chunk = b"%x\r\n" % len(piece) + piece + b"\r\n"
                while True:
                    conn.sendall(chunk)
                    sent += len(piece)
            else:
                conn.sendall(b"1\r\n{\r\n")
                sent += 1
                while True:
                    # A client that gives up closes the connection: seen at once, not at the
                    # next byte.
                    readable, _, _ = select.select([conn], [], [], 5)
                    if readable and not conn.recv(1024):
                        raise ConnectionResetError()
                    conn.sendall(b"1\r\n \r\n")
                    sent += 1
        else:
            body = body_for(mode)
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: %d\r\n\r\n"
                         % len(body))
            view = memoryview(body)
            while sent < len(body):
                n = conn.send(view[sent:sent + 65536])
                sent += n
    except (BrokenPipeError, ConnectionResetError):
        end = "client-closed"
    finally:
        conn.close()
        print("FEED mode=%s served_bytes=%d seconds=%.2f end=%s" % (mode, sent, time.monotonic() - start, end), flush=True)


def main():
    mode, port_file = sys.argv[1], sys.argv[2]
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    with open(port_file, "w") as f:
        f.write(str(listener.getsockname()[1]))
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, mode), daemon=True).start()


if __name__ == "__main__":
    main()
