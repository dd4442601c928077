#!/usr/bin/env python3
"""A small FTPS server for the tests whose TLS ends badly.

Usage: ccc_ftp.py MODE
Prints the port it listens on (127.0.0.1) as the first line of its output and
serves until it is ended. It speaks explicit TLS (AUTH TLS) with a
certificate it makes for itself, takes any user and password, and answers
CCC with 200; then, by mode:

  close    the connection closes without the server's TLS close
  silent   nothing more comes, and the connection stays open

Mode auth-close answers AUTH TLS with 234 and closes the connection
instead of starting its side of the handshake.

Mode stor-reset takes uploads over protected data connections (PASV or
PORT): it reads the first 1,000 bytes of the data, resets the data
connection and answers 226 all the same.
"""

import os
import struct
import socket
import ssl
import subprocess
import sys
import tempfile
import threading

MODE = sys.argv[1] if len(sys.argv) > 1 else "close"


def make_context():
    folder = tempfile.mkdtemp(prefix="ccc_ftp_")
    cert = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=localhost", "-keyout", key, "-out", cert],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    return ctx


def read_line(sock):
    line = b""
    while not line.endswith(b"\r\n"):
        chunk = sock.recv(1)
        if not chunk:
            return None
        line += chunk
    return line[:-2].decode("latin-1")


def session(conn, ctx):
    sock = conn
    passive = None
    target = None
    try:
        sock.sendall(b"220 CCC test server\r\n")
        while True:
            line = read_line(sock)
            if line is None:
                return
            cmd = line.split(" ", 1)[0].upper()
            if cmd == "AUTH":
                sock.sendall(b"234 Go ahead\r\n")
                if MODE == "auth-close":
                    sock.recv(4096)  # the client's hello, unanswered
                    sock.shutdown(socket.SHUT_RDWR)
                    return
                sock = ctx.wrap_socket(sock, server_side=True)
            elif cmd == "USER":
                sock.sendall(b"331 Password required\r\n")
            elif cmd == "PASS":
                sock.sendall(b"230 Logged in\r\n")
            elif cmd == "CCC":
                sock.sendall(b"200 Clearing control channel protection\r\n")
                raw = socket.socket(fileno=os.dup(sock.fileno()))
                if MODE == "close":
                    raw.shutdown(socket.SHUT_RDWR)
                    raw.close()
                    return
                # silent: the client's TLS close is read and nothing answers it
                while raw.recv(4096):
                    pass
                return
            elif cmd == "PASV" and MODE == "stor-reset":
                passive = socket.socket()
                passive.bind(("127.0.0.1", 0))
                passive.listen(1)
                port = passive.getsockname()[1]
                sock.sendall(b"227 Entering Passive Mode (127,0,0,1,%d,%d)\r\n" % (port // 256, port % 256))
            elif cmd == "PORT" and MODE == "stor-reset":
                parts = [int(p) for p in line.split(" ", 1)[1].split(",")]
                target = (".".join(str(p) for p in parts[:4]), parts[4] * 256 + parts[5])
                passive = None
                sock.sendall(b"200 PORT command successful\r\n")
            elif cmd == "STOR" and MODE == "stor-reset":
                if passive is not None:
                    passive.settimeout(10)
                    raw, _ = passive.accept()
                    passive.close()
                else:
                    raw = socket.create_connection(target, timeout=10)
                sock.sendall(b"150 Ok to send data\r\n")
                data = ctx.wrap_socket(raw, server_side=True)
                got = 0
                while got < 1000:
                    chunk = data.recv(1000 - got)
                    if not chunk:
                        break
                    got += len(chunk)
                data.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                data.close()
                sock.sendall(b"226 Transfer complete\r\n")
            elif cmd == "QUIT":
                sock.sendall(b"221 Bye\r\n")
                return
            else:
                sock.sendall(b"200 OK\r\n")
    except (OSError, ssl.SSLError):
        pass
    finally:
        try:
            sock.close()
        except OSError:
            pass


def main():
    ctx = make_context()
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(5)
    print(server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=session, args=(conn, ctx), daemon=True).start()


if __name__ == "__main__":
    main()
