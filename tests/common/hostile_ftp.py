#!/usr/bin/env python3
"""A small FTP server for the tests, scripted to misbehave in one way.

Usage: hostile_ftp.py MODE [LOG]
Prints the port it listens on (127.0.0.1) as the first line of its output and
serves until it is ended. Everything but the misbehaviour is a plain server
that takes uploads into memory and forgets them; its listings name files of
5 bytes, and RETR of any name sends the 5 bytes "hello". It speaks explicit
TLS too: AUTH TLS secures the control connection with a self-signed
certificate made at the first AUTH (openssl), PBSZ is taken, and after PROT P
every data connection runs TLS and ends with the server's TLS close, unless a
mode cuts it. With LOG, every upload the
server confirmed with 226 adds a line "stored NAME SIZE" to that file, and
the random mode adds "fault KIND VERB N" per session and "struck KIND VERB N"
when that fault was played.

Modes:
  plain            no misbehaviour
  close-mid-reply  STOR: 150, the data, then half a reply line and the control
                   connection closes
  silent-after-150 STOR: 150, the data, then nothing ever again
  refuse-553       STOR: 553, with an escape sequence in the text
  killed           STOR: 150, then both connections are reset
  reset-after-1000 STOR: 150, the first 1,000 bytes of the data, then the data
                   connection is reset and the reply is 226 all the same
  endless-list     LIST: 150 and a listing that never ends
  endless-feat     FEAT: a multi-line reply that never ends
  pasv-265         PASV: a reply with a port byte of 265
  evil-names       LIST: names that climb out of a folder or hold a "/"
                   beside one plain file; RETR of any name gives "hello"
  cut-pwd          PWD: half a reply line, then the connection closes cleanly
  cut-feat         FEAT: the first lines of the reply, then a clean close
  close-after-cwd  CWD: no reply, a clean close
  close-after-opts FEAT lists UTF8; OPTS: no reply, a clean close
  endless-tree     LIST: every folder holds one sub-folder "tiefer" beside
                   one file
  echo-password    PASS: the 230 reply repeats the password in Base64
  huge-size        SIZE: a number too large for 64 bits
  full-backlog     the listening socket's queue is full and nothing is ever
                   accepted: a connect to it stays unanswered (SYN_SENT)
  pasv-hangs       PASV and EPSV name a port whose listening queue is full
                   (as in full-backlog), so the client's data connect stays
                   unanswered; a transfer command after it (LIST, NLST,
                   MLSD, RETR, STOR) logs "struck pasv-hangs VERB PORT" and
                   gets no reply, as a server that waits for the connect

Cut data connections: the listing names good.txt with 5,000,000 bytes, SIZE
good.txt answers 5000000, and the reply after the cut is 226 all the same.
The part sent before the cut is larger than what the network holds (the
server's send buffer is made small), so the cut comes only once the client
took the connection and reads it.
  retr-reset         RETR: 150 naming the 5,000,000 bytes, the first
                     1,000,000 bytes, then the data connection is reset
                     (what the network still held for the client is lost)
  retr-close         RETR: the same, then the data connection closes (over
                     TLS without the TLS close)
  retr-close-unsized RETR: as retr-close, but the 150 names no size
  retr-rest-short    REST N, then RETR: the 150 names what remains from N on
                     (5,000,000 - N bytes), 1,000,000 bytes fewer come, and
                     the data connection ends in order
  list-reset         LIST: 150, 10,000 lines, then the data connection is
                     reset
  list-close         LIST: 150, 10,000 lines, then the data connection
                     closes (over TLS without the TLS close)
  first-retr:HOW:CODE:WHEN
                     the listing names good.txt beside second.txt with 5
                     bytes (SIZE answers both); the first RETR of good.txt
                     in a session is cut as in retr-reset (HOW "reset") or
                     retr-close (HOW "close"), and its final reply is "CODE
                     Transfer of the cut file ended" (226 or 426), sent at
                     once (WHEN "now") or 1.5 seconds after the cut (WHEN
                     "late"); every other RETR sends "hello" whole, its 150
                     naming the 5 bytes
  early-reset:VERB:CODE:WHEN
                     the first VERB (RETR, STOR or LIST) of a session takes
                     its data connection (accepts it, or connects in active
                     mode) and resets it at once, before a byte or a TLS
                     handshake went over it; logs "struck early-reset VERB
                     1", then answers "150" and "CODE Data connection was
                     reset" (226 or 426) at once (WHEN "now") or 1 second
                     later (WHEN "late"), or never answers again on that
                     session (WHEN "never"). Every other command is served
                     whole; SIZE answers 5 for any name

Active data connections opened at PORT, as some servers open them (the
client must take such a connection for the transfer command that follows):
  connect-at-port    PORT: the server connects to the client's port at once
                     (from 127.0.0.1), logs "connected at PORT", and answers
                     "200 Active data connection established." a moment
                     later (0.2 s, as such a server answers only once its
                     loop saw the connect done); the transfer command that
                     follows (RETR, LIST, NLST, MLSD, STOR) takes that
                     connection, logs "125 VERB" and answers "125 Data
                     connection already open. Transfer starting." in place
                     of 150; after PROT P the server takes its side of TLS
                     on it only then
  connect-at-port-intruder
                     as connect-at-port, but before it connects, the server
                     makes a connection to the client's port from 127.0.0.2,
                     which the client is to refuse: logs "intruder refused"
                     once the client closed it, "intruder kept" when it
                     stayed open for 10 seconds
  port-reset:VERB:CODE
                     as connect-at-port; the first VERB (RETR, STOR or LIST)
                     of a session resets the connection made at PORT before
                     its reply, logs "struck early-reset VERB 1", and
                     answers "125 Data connection already open. Transfer
                     starting." and "CODE Data connection was reset" (226 or
                     426). SIZE answers 5 for any name

A size named only by the listing:
  unsized:RETR:SIZE:LIST
                     a server that names good.txt's size only in its
                     listing: the 150 of RETR names no size; RETR "cut"
                     sends the first 1,000,000 bytes, "whole" all 5,000,000,
                     "tiny" the 3 bytes "012", then the data connection ends
                     in order and the reply is 226 ("whole-close": as
                     "whole", then the session's next command other than
                     SIZE gets no reply and a clean close); SIZE is
                     refused, with
                     "502 Command not implemented." (SIZE "502") or "550
                     Could not get file size." (SIZE "550"), and so is CWD
                     into good.txt; the listing (LIST "listed") names
                     good.txt with
                     5,000,000 bytes, or (LIST "unlisted") only index.htm, or
                     (LIST "link72") good.txt as a link whose target's name
                     has 72 characters, its size column 72, or (LIST
                     "linkup") good.txt as a link to "../b.bin", its size
                     column 8, or
                     (LIST "reset") names good.txt and its data connection
                     is then reset, the reply 226 all the same, or (LIST
                     "pause") names good.txt, logs "struck pause LIST 1" and
                     then keeps its data connection open and silent, with no
                     reply, or (LIST "folder") names good.txt, zwei.txt and
                     drei.txt with 5,000,000 bytes each, or (LIST
                     "folder-longer") the same with drei.txt at 6,000,000;
                     with LOG, each RETR logs "command RETR PATH" and each
                     LIST "command LIST FOLDER" (the folder CWD entered)

A deletion the server refuses, in a folder whose listing leaves it open:
  refused-dele:LIST:QUERY[:DELE]
                     DELE answers "550 Permission denied." (DELE "denied",
                     the default), "550 Delete operation failed." (DELE
                     "failed") or "550 Not allowed." (DELE "not-allowed");
                     FEAT names UTF8; every LIST names "Über.htm"
                     decomposed ("U" + U+0308, as a server on a file system
                     that keeps names in NFD lists it) beside index.html
                     (LIST "nfd"), or "über.htm" in another case beside it
                     (LIST "case"), or index.html alone (LIST "other"), or
                     brings no line and "226 Transfer complete", as proftpd
                     lists a folder it may enter but not read (LIST
                     "empty"). MDTM and SIZE answer "550 NAME: No such file
                     or directory" (QUERY "absent"), as a server does for a
                     name it does not hold, "550 Zugriff verweigert."
                     (QUERY "denied"), as a host does for a name it keeps
                     from its users, or "502 Command not implemented."
                     (QUERY "none")

A session that ends at a deletion:
  lost-dele:CODE     DELE: "421 Timeout - closing control connection." (CODE
                     421) or "550 Permission denied." (CODE 550), then a
                     clean close of the control connection

A folder tree whose names and replies only look like a folder that could not
be read:
  unread-lookalikes:HOW
                     a tree of 32 files in folders whose names hold "failed
                     to open directory" and "unable to read [" (see
                     LOOKALIKE_TREE); CWD, CDUP and PWD walk it, LIST lists
                     the current folder (or the folder named after it), SIZE
                     and RETR serve its files, each holding its own path and
                     a line end (the 150 names the size). Every listing ends
                     with "226 Transfer complete for FOLDER" (HOW "path"), or
                     with that after a line "226-unable to read
                     /etc/ftp/welcome.msg" (HOW "welcome")

A server that offers MLST and answers it without facts:
  mlst-no-facts      FEAT names MLST; every MLST is answered "250-Start of
                     list" and "250 End" with no facts line between them.
                     The tree: "/" holds the folder "verweis" and index.htm,
                     "/verweis" holds 1.htm to 3.htm (a link to files outside
                     that the server lists as a folder); CWD, CDUP, PWD, LIST
                     and SIZE walk it as in unread-lookalikes. DELE and RMD
                     log "struck VERB PATH"; DELE answers 250, RMD 550 (the
                     folder is not empty)

One fault at the N-th command of a session (counted from 1; VERB "*" counts
every command, another VERB only its own kind; VERB "GREETING" is the 220
that opens a session, N its session's number):
  close-at:VERB:N    no reply, a clean close
  cut-at:VERB:N      half a reply line, then a clean close
  silent-at:VERB:N   no reply, and nothing ever again on that connection
  garbage-at:VERB:N  a line that is no FTP reply in place of the reply; the
                     session goes on
  stall-at:STOR:N    150, then the data connection is never read and no reply
                     follows (logged once the data connection is open)
  slow-at:STOR:N     150, then the data is read at about 200 KB/s (logged
                     when the first bytes arrived), then 226
  pause-at:LIST:N    150 and the first lines of the listing, then the data
                     connection stays open and silent and no reply follows
                     (logged once the lines went out)
  random:SEED        each session draws one of these four faults and the
                     number of the command it hits (1 to 24, past the end of
                     a short session: no fault) from SEED and its own number
"""

import base64
import os
import posixpath
import random
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import unicodedata

MODE = sys.argv[1] if len(sys.argv) > 1 else "plain"
LOG = sys.argv[2] if len(sys.argv) > 2 else None
LOG_LOCK = threading.Lock()
FAULTS = ("close", "cut", "silent", "garbage")
DATA_FAULTS = ("stall", "slow", "pause")
CUT_SIZE = 5000000
CUT_AT = 1000000
CUT_LINES = 10000
TLS_LOCK = threading.Lock()
TLS_CONTEXT = []


def tls_context():
    """The server's TLS context, with a certificate made at the first call."""
    with TLS_LOCK:
        if not TLS_CONTEXT:
            folder = tempfile.mkdtemp(prefix="hostile_ftp_")
            cert = os.path.join(folder, "cert.pem")
            key = os.path.join(folder, "key.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                            "-nodes", "-days", "2", "-subj", "/CN=localhost", "-keyout", key, "-out", cert],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(cert, key)
            TLS_CONTEXT.append(ctx)
        return TLS_CONTEXT[0]


def content(size):
    """The first `size` bytes of good.txt."""
    return (b"0123456789abcdef" * (size // 16 + 1))[:size]


def fragment():
    """The first CUT_AT bytes of good.txt."""
    return content(CUT_AT)


def cut_modes():
    return MODE.startswith("retr-") or MODE.startswith("list-") or MODE.startswith("first-retr:")


def lookalike_tree():
    """{folder: (sub-folders, files)} of the unread-lookalikes and
    mlst-no-facts modes, or None."""
    if MODE == "mlst-no-facts":
        return {"/": (["verweis"], ["index.htm"]), "/verweis": ([], ["1.htm", "2.htm", "3.htm"])}
    if not MODE.startswith("unread-lookalikes:"):
        return None
    files = ["seite%02d.htm" % i for i in range(1, 11)]
    deep = "/failed to open directory/unable to read [x] failed to open directory"
    return {
        "/": (["failed to open directory", "Sorry, we were unable to read [.]"], ["index.htm", "impressum.htm"]),
        "/failed to open directory": (["unable to read [x] failed to open directory"], files),
        deep: ([], files),
        "/Sorry, we were unable to read [.]": ([], files),
    }


def lookalike_file(path):
    """The content of the unread-lookalikes tree's file `path`, or None."""
    folder, name = posixpath.split(path)
    tree = lookalike_tree()
    if folder not in tree or name not in tree[folder][1]:
        return None
    return (path + "\n").encode("utf-8")


def unsized():
    """(retr, size, listing) of the unsized mode, or None."""
    if not MODE.startswith("unsized:"):
        return None
    retr, size, listing = MODE[len("unsized:"):].split(":")
    return retr, size, listing


def refused_dele():
    """(listing, query, dele) of the refused-dele mode, or None."""
    if not MODE.startswith("refused-dele:"):
        return None
    parts = MODE[len("refused-dele:"):].split(":")
    return parts[0], parts[1], parts[2] if len(parts) > 2 else "denied"


def first_retr():
    """(how, code, late) of the first-retr mode, or None."""
    if not MODE.startswith("first-retr:"):
        return None
    how, code, when = MODE[len("first-retr:"):].split(":")
    return how, int(code), when == "late"


def early_reset():
    """(verb, code, when) of the early-reset and port-reset modes, or None."""
    if MODE.startswith("port-reset:"):
        verb, code = MODE[len("port-reset:"):].split(":")
        return verb.upper(), int(code), "now"
    if not MODE.startswith("early-reset:"):
        return None
    verb, code, when = MODE[len("early-reset:"):].split(":")
    return verb.upper(), int(code), when


def connects_at_port():
    """Whether the server opens active data connections at PORT."""
    return MODE.startswith("connect-at-port") or MODE.startswith("port-reset:")


def log(line):
    if LOG is None:
        return
    with LOG_LOCK:
        with open(LOG, "a", encoding="utf-8") as f:
            f.write(line + "\n")


def session_fault(number):
    """The fault (kind, verb, n) of session `number`, or None."""
    kind, _, rest = MODE.partition("-at:")
    if rest and kind in FAULTS + DATA_FAULTS:
        verb, _, n = rest.rpartition(":")
        return kind, verb.upper(), int(n)
    if MODE.startswith("random:"):
        rng = random.Random("%s:%d" % (MODE[len("random:"):], number))
        fault = (rng.choice(FAULTS), "*", rng.randint(1, 24))
        log("fault %s %s %d" % fault)
        return fault
    return None


def reset(sock):
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        sock.close()
    except OSError:
        pass


class Session(threading.Thread):
    def __init__(self, conn, number):
        super().__init__(daemon=True)
        self.conn = conn
        self.pasv = None
        self.port_target = None
        self.port_data = None
        self.port_opened = False
        self.sizes = {}
        self.fault = session_fault(number)
        self.counts = {}
        self.number = number
        self.data_fault = None
        self.protect = False
        self.rest = 0
        self.cut_done = False
        self.hanging = None
        self.cwd = "/"
        self.close_next = False

    def send(self, text):
        self.conn.sendall(text.encode("latin-1"))

    def data_connection(self):
        data = None
        if self.pasv is not None:
            self.pasv.settimeout(10)
            data, _ = self.pasv.accept()
            self.pasv.close()
            self.pasv = None
        elif self.port_data is not None:
            data, self.port_data = self.port_data, None
            self.port_opened = True
        elif self.port_target is not None:
            data = socket.create_connection(self.port_target, timeout=10)
        if data is not None:
            data.settimeout(10)
            if cut_modes():
                data.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
        return data

    def preliminary(self, verb, text):
        """The reply before a transfer: `text`, or 125 on a connection
        opened at PORT."""
        if not self.port_opened:
            self.send(text + "\r\n")
            return
        self.port_opened = False
        log("125 %s" % verb)
        self.send("125 Data connection already open. Transfer starting.\r\n")

    def connect_at_port(self):
        """Opens the data connection at PORT (the connect-at-port modes),
        after an intruder's connection where the mode makes one."""
        if self.port_data is not None:
            self.port_data.close()
            self.port_data = None
        if MODE == "connect-at-port-intruder":
            intruder = socket.socket()
            intruder.bind(("127.0.0.2", 0))
            intruder.settimeout(10)
            intruder.connect(self.port_target)
            try:
                refused = intruder.recv(1) == b""
            except ConnectionResetError:
                refused = True
            except socket.timeout:
                refused = False
            log("intruder %s" % ("refused" if refused else "kept"))
            intruder.close()
        self.port_data = socket.create_connection(self.port_target, timeout=10)
        log("connected at PORT")
        threading.Event().wait(0.2)
        self.send("200 Active data connection established.\r\n")

    def secure(self, data):
        """The data connection with TLS after PROT P (the handshake runs
        after the preliminary reply, as the client expects)."""
        if not self.protect:
            return data
        return tls_context().wrap_socket(data, server_side=True)

    def finish(self, data):
        """Ends a data connection in order: over TLS with the TLS close."""
        if isinstance(data, ssl.SSLSocket):
            try:
                data = data.unwrap()
            except (OSError, ssl.SSLError):
                pass
        data.close()

    def cut(self, data, how):
        """Ends a data connection early: a reset, or a close (over TLS
        without the TLS close)."""
        if how == "reset":
            reset(data)
        else:
            data.close()

    def run(self):
        try:
            self.serve()
        except OSError:
            pass
        finally:
            try:
                self.conn.close()
            except OSError:
                pass

    def serve(self):
        if self.fault is not None and self.fault[1] == "GREETING":
            kind, _, n = self.fault
            if n == self.number:
                log("struck %s GREETING %d" % (kind, n))
                if kind == "silent":
                    threading.Event().wait()
                return
        self.send("220 Scripted server ready\r\n")
        buffer = b""
        while True:
            chunk = self.conn.recv(4096)
            if not chunk:
                return
            buffer += chunk
            while b"\r\n" in buffer:
                line, buffer = buffer.split(b"\r\n", 1)
                if not self.command(line.decode("latin-1")):
                    return

    def close(self):
        self.conn.shutdown(socket.SHUT_RDWR)
        return False

    def faulted(self, verb):
        """Plays this session's fault when `verb` is the command it hits;
        the answer is what command() answers, None when no fault struck."""
        if self.fault is None:
            return None
        kind, target, n = self.fault
        if target not in ("*", verb):
            return None
        self.counts[target] = self.counts.get(target, 0) + 1
        if self.counts[target] != n:
            return None
        if kind in DATA_FAULTS:
            # Played by the transfer itself, which logs it.
            self.data_fault = kind
            return None
        log("struck %s %s %d" % self.fault)
        if self.pasv is not None:
            self.pasv.close()
            self.pasv = None
        if kind == "close":
            return self.close()
        if kind == "cut":
            self.send("250 Okay, this rep")
            return self.close()
        if kind == "silent":
            threading.Event().wait()
        self.conn.sendall(b"\x16\x03\x01 \xff\xfe garbage, no reply at all\r\n")
        return True

    def reset_early(self, verb):
        """Plays the early-reset mode when `verb` is its verb, once per
        session; True when it did."""
        early = early_reset()
        if early is None or early[0] != verb or self.cut_done:
            return False
        self.cut_done = True
        _, code, when = early
        data = self.data_connection()
        reset(data)
        log("struck early-reset %s 1" % verb)
        self.preliminary(verb, "150 Opening data connection")
        if when == "never":
            threading.Event().wait()
        if when == "late":
            threading.Event().wait(1.0)
        self.send("%d Data connection was reset\r\n" % code)
        return True

    def command(self, line):
        verb, _, arg = line.partition(" ")
        verb = verb.upper()
        if self.close_next and verb != "SIZE":
            return self.close()
        struck = self.faulted(verb)
        if struck is not None:
            return struck
        if self.reset_early(verb):
            return True
        if MODE == "mlst-no-facts" and verb in ("MLST", "DELE", "RMD"):
            return self.factless(verb, arg)
        if lookalike_tree() is not None and verb in ("CWD", "CDUP", "PWD", "SIZE", "LIST", "RETR"):
            return self.lookalike(verb, arg)
        if MODE == "cut-pwd" and verb == "PWD":
            self.send('257 "/" is the cur')
            return self.close()
        if MODE == "cut-feat" and verb == "FEAT":
            self.send("211-Features:\r\n SIZE\r\n")
            return self.close()
        if (MODE, verb) in (("close-after-cwd", "CWD"), ("close-after-opts", "OPTS")):
            return self.close()
        if MODE == "echo-password" and verb == "PASS":
            self.send("230 Logged in with %s\r\n" % base64.b64encode(arg.encode("utf-8")).decode("ascii"))
            return True
        if MODE.startswith("lost-dele:") and verb == "DELE":
            replies = {"421": "421 Timeout - closing control connection.", "550": "550 Permission denied."}
            self.send(replies[MODE[len("lost-dele:"):]] + "\r\n")
            return self.close()
        if refused_dele() is not None and verb in ("DELE", "MDTM", "SIZE"):
            if verb == "DELE":
                self.send({"denied": "550 Permission denied.\r\n",
                           "failed": "550 Delete operation failed.\r\n",
                           "not-allowed": "550 Not allowed.\r\n"}[refused_dele()[2]])
            elif refused_dele()[1] == "absent":
                self.send("550 %s: No such file or directory\r\n" % arg)
            elif refused_dele()[1] == "denied":
                self.send("550 Zugriff verweigert.\r\n")
            else:
                self.send("502 Command not implemented.\r\n")
            return True
        if unsized() is not None and verb == "SIZE":
            refused = {"502": "502 Command not implemented.", "550": "550 Could not get file size."}
            self.send(refused[unsized()[1]] + "\r\n")
            return True
        if MODE == "huge-size" and verb == "SIZE":
            self.send("213 99999999999999999999\r\n")
            return True
        if verb == "AUTH" and arg.upper() in ("TLS", "SSL"):
            self.send("234 Proceed with negotiation\r\n")
            self.conn = tls_context().wrap_socket(self.conn, server_side=True)
            return True
        if verb == "PBSZ":
            self.send("200 PBSZ=0\r\n")
            return True
        if verb == "PROT":
            self.protect = arg.upper() == "P"
            self.send("200 PROT now %s\r\n" % ("Private" if self.protect else "Clear"))
            return True
        if verb == "USER":
            self.send("331 Password please\r\n")
        elif verb == "PASS":
            self.send("230 Logged in\r\n")
        elif verb == "SYST":
            self.send("215 UNIX Type: L8\r\n")
        elif verb == "FEAT":
            if MODE == "endless-feat":
                self.send("211-Features:\r\n")
                n = 0
                while True:
                    self.send("".join(" FEAT%d\r\n" % (n + i) for i in range(200)))
                    n += 200
            utf8 = " UTF8\r\n" if MODE == "close-after-opts" or refused_dele() is not None else ""
            if MODE == "mlst-no-facts":
                utf8 += " MLST type*;size*;modify*;perm*;\r\n"
            self.send("211-Features:\r\n SIZE\r\n MDTM\r\n%s211 End\r\n" % utf8)
        elif verb == "PWD":
            self.send('257 "/" is the current directory\r\n')
        elif verb == "CWD" and unsized() is not None and arg.rsplit("/", 1)[-1] == "good.txt":
            self.send("550 Failed to change directory.\r\n")
        elif verb == "CWD" and unsized() is not None:
            self.cwd = self.path(arg)
            self.send("250 Directory changed\r\n")
        elif verb in ("CWD", "CDUP"):
            self.send("250 Directory changed\r\n")
        elif verb == "MKD":
            self.send('257 "%s" created\r\n' % arg)
        elif verb in ("TYPE", "MODE", "STRU", "NOOP", "OPTS", "SITE", "ALLO"):
            self.send("200 OK\r\n")
        elif verb == "REST":
            self.rest = int(arg) if arg.isdigit() else 0
            self.send("350 Restarting\r\n")
        elif verb == "DELE":
            self.sizes.pop(arg, None)
            self.send("250 Deleted\r\n")
        elif verb == "SIZE":
            if early_reset() is not None:
                self.send("213 5\r\n")
            elif (MODE.startswith("retr-") or first_retr() is not None) and arg.rsplit("/", 1)[-1] == "good.txt":
                self.send("213 %d\r\n" % CUT_SIZE)
            elif first_retr() is not None and arg.rsplit("/", 1)[-1] == "second.txt":
                self.send("213 5\r\n")
            elif arg in self.sizes:
                self.send("213 %d\r\n" % self.sizes[arg])
            else:
                self.send("550 No such file\r\n")
        elif MODE == "pasv-hangs" and verb in ("PASV", "EPSV"):
            self.hanging = full_listener()
            port = self.hanging[0].getsockname()[1]
            if verb == "PASV":
                self.send("227 Entering Passive Mode (127,0,0,1,%d,%d)\r\n" % (port // 256, port % 256))
            else:
                self.send("229 Entering Extended Passive Mode (|||%d|)\r\n" % port)
        elif (MODE == "pasv-hangs" and self.hanging is not None
              and verb in ("LIST", "NLST", "MLSD", "RETR", "STOR")):
            log("struck pasv-hangs %s %d" % (verb, self.hanging[0].getsockname()[1]))
            threading.Event().wait()
        elif verb == "PASV":
            self.pasv = socket.socket()
            self.pasv.bind(("127.0.0.1", 0))
            self.pasv.listen(1)
            port = self.pasv.getsockname()[1]
            high = 265 if MODE == "pasv-265" else port // 256
            self.send("227 Entering Passive Mode (127,0,0,1,%d,%d)\r\n" % (high, port % 256))
        elif verb == "PORT":
            parts = [int(p) for p in arg.split(",")]
            self.port_target = (".".join(str(p) for p in parts[:4]), parts[4] * 256 + parts[5])
            if connects_at_port():
                self.connect_at_port()
                return True
            self.send("200 PORT command successful\r\n")
        elif verb in ("LIST", "NLST", "MLSD"):
            return self.listing(verb)
        elif verb == "STOR":
            return self.store(arg)
        elif verb == "RETR":
            return self.retrieve(arg)
        elif verb == "QUIT":
            self.send("221 Goodbye\r\n")
            return False
        else:
            self.send("502 Command not implemented\r\n")
        return True

    def refuse(self, text):
        """Refuses a transfer command with `text`: the passive port closes."""
        if self.pasv is not None:
            self.pasv.close()
            self.pasv = None
        self.send(text + "\r\n")
        return True

    def path(self, arg):
        """`arg` as a path from the current folder on."""
        path = posixpath.normpath(posixpath.join(self.cwd, arg))
        return "/" + path.lstrip("/")

    def factless(self, verb, arg):
        """The mlst-no-facts mode's MLST, DELE and RMD."""
        if verb == "MLST":
            self.send("250-Start of list for %s\r\n250 End\r\n" % arg)
            return True
        log("struck %s %s" % (verb, self.path(arg)))
        self.send("250 Deleted\r\n" if verb == "DELE" else "550 Remove directory operation failed.\r\n")
        return True

    def lookalike(self, verb, arg):
        """The unread-lookalikes mode's tree."""
        tree = lookalike_tree()
        if verb == "PWD":
            self.send('257 "%s" is the current directory\r\n' % self.cwd.replace('"', '""'))
        elif verb in ("CWD", "CDUP"):
            target = self.path(".." if verb == "CDUP" else arg)
            if target not in tree:
                self.send("550 Failed to change directory.\r\n")
                return True
            self.cwd = target
            self.send("250 Directory successfully changed.\r\n")
        elif verb == "SIZE":
            data = lookalike_file(self.path(arg))
            self.send("550 Could not get file size.\r\n" if data is None else "213 %d\r\n" % len(data))
        elif verb == "RETR":
            data = lookalike_file(self.path(arg))
            if data is None:
                return self.refuse("550 Failed to open file.")
            connection = self.data_connection()
            self.preliminary(verb, "150 Opening BINARY mode data connection for %s (%d bytes)." % (arg, len(data)))
            connection = self.secure(connection)
            connection.sendall(data)
            self.finish(connection)
            self.send("226 Transfer complete\r\n")
        else:
            folder = self.path(arg) if arg and not arg.startswith("-") else self.cwd
            connection = self.data_connection()
            self.preliminary(verb, "150 Here comes the directory listing.")
            connection = self.secure(connection)
            folders, files = tree.get(folder, ([], []))
            lines = ["drwxr-xr-x    2 1000     1000         4096 Jan 01 00:00 %s\r\n" % name for name in folders]
            lines += ["-rw-r--r--    1 1000     1000     %8d Jan 01 00:00 %s\r\n"
                      % (len(lookalike_file(posixpath.join(folder, name))), name) for name in files]
            connection.sendall("".join(lines).encode("utf-8"))
            self.finish(connection)
            if MODE.endswith(":welcome"):
                self.send("226-unable to read /etc/ftp/welcome.msg\r\n")
            self.send("226 Transfer complete for %s\r\n" % folder)
        return True

    def listing(self, verb):
        data = self.data_connection()
        self.preliminary(verb, "150 Here comes the directory listing")
        data = self.secure(data)
        if unsized() is not None:
            listing = unsized()[2]
            log("command LIST %s" % self.cwd)
            if listing.startswith("folder"):
                longer = {"drei.txt": 6000000} if listing == "folder-longer" else {}
                data.sendall(b"".join(b"-rw-r--r--    1 1000     1000         %d Jan 01 00:00 %s\r\n"
                                      % (longer.get(name, CUT_SIZE), name.encode("ascii"))
                                      for name in ("good.txt", "zwei.txt", "drei.txt")))
            elif listing == "unlisted":
                data.sendall(b"-rw-r--r--    1 1000     1000            5 Jan 01 00:00 index.htm\r\n")
            elif listing.startswith("link"):
                target = b"../b.bin" if listing == "linkup" else b"/srv/" + b"t" * 61 + b"/b.bin"
                data.sendall(b"lrwxrwxrwx    1 1000     1000  %11d Jan 01 00:00 good.txt -> %s\r\n"
                             % (len(target), target))
            else:
                data.sendall(b"-rw-r--r--    1 1000     1000         %d Jan 01 00:00 good.txt\r\n" % CUT_SIZE)
            if listing == "pause":
                log("struck pause LIST 1")
                threading.Event().wait()
            if listing == "reset":
                reset(data)
            else:
                self.finish(data)
            self.send("226 Directory send OK\r\n")
            return True
        if refused_dele() is not None:
            if refused_dele()[0] in ("nfd", "case", "other"):
                data.sendall(b"-rw-r--r--    1 1000     1000            5 Jan 01 00:00 index.html\r\n")
            if refused_dele()[0] in ("nfd", "case"):
                name = unicodedata.normalize("NFD", "\u00dcber.htm") if refused_dele()[0] == "nfd" else "\u00fcber.htm"
                data.sendall(b"-rw-r--r--    1 1000     1000            5 Jan 01 00:00 %s\r\n" % name.encode("utf-8"))
            self.finish(data)
            self.send("226 Transfer complete\r\n")
            return True
        if MODE.startswith("retr-") or first_retr() is not None:
            data.sendall(b"-rw-r--r--    1 1000     1000         %d Jan 01 00:00 good.txt\r\n" % CUT_SIZE)
            if first_retr() is not None:
                data.sendall(b"-rw-r--r--    1 1000     1000            5 Jan 01 00:00 second.txt\r\n")
            self.finish(data)
            self.send("226 Directory send OK\r\n")
            return True
        if MODE in ("list-reset", "list-close"):
            data.sendall(b"".join(b"-rw-r--r--    1 1000     1000          123 Jan 01 00:00 file%08d.htm\r\n" % i
                                  for i in range(CUT_LINES)))
            self.cut(data, MODE[len("list-"):])
            self.send("226 Directory send OK\r\n")
            return True
        if MODE == "endless-list":
            block = b"".join(b"-rw-r--r--    1 1000     1000          123 Jan 01 00:00 file%08d.htm\r\n" % i
                             for i in range(1000))
            try:
                while True:
                    data.sendall(block)
            except OSError:
                reset(data)
                self.send("426 Failure writing network stream\r\n")
                return True
        if MODE == "evil-names":
            data.sendall(b"-rw-r--r--    1 1000     1000            5 Jan 01 00:00 ../evil\r\n"
                         b"-rw-r--r--    1 1000     1000            5 Jan 01 00:00 a/b\r\n"
                         b"-rw-r--r--    1 1000     1000            5 Jan 01 00:00 good.txt\r\n"
                         b"drwxr-xr-x    2 1000     1000         4096 Jan 01 00:00 ..\r\n"
                         b"drwxr-xr-x    2 1000     1000         4096 Jan 01 00:00 x/../..\r\n")
            self.finish(data)
            self.send("226 Directory send OK\r\n")
            return True
        if MODE == "endless-tree":
            data.sendall(b"drwxr-xr-x    2 1000     1000         4096 Jan 01 00:00 tiefer\r\n")
        if self.data_fault == "pause":
            data.sendall(b"drwxr-xr-x    2 1000     1000         4096 Jan 01 00:00 bilder\r\n"
                         b"-rw-r--r--    1 1000     1000            5 Jan 01 00:00 index.htm\r\n")
            log("struck pause LIST %d" % self.fault[2])
            threading.Event().wait()
        data.sendall(b"-rw-r--r--    1 1000     1000            5 Jan 01 00:00 index.htm\r\n")
        self.finish(data)
        self.send("226 Directory send OK\r\n")
        return True

    def retrieve(self, name):
        data = self.data_connection()
        first = first_retr()
        if first is not None:
            how, code, late = first
            if name.rsplit("/", 1)[-1] != "good.txt" or self.cut_done:
                self.send("150 Opening BINARY mode data connection for %s (5 bytes).\r\n" % name)
                data = self.secure(data)
                data.sendall(b"hello")
                self.finish(data)
                self.send("226 Transfer complete\r\n")
                return True
            self.cut_done = True
            self.send("150 Opening BINARY mode data connection for %s (%d bytes).\r\n" % (name, CUT_SIZE))
            data = self.secure(data)
            data.sendall(fragment())
            self.cut(data, how)
            if late:
                threading.Event().wait(1.5)
            self.send("%d Transfer of the cut file ended\r\n" % code)
            return True
        if MODE == "retr-rest-short":
            remainder = CUT_SIZE - self.rest
            self.send("150 Opening BINARY mode data connection for %s (%d bytes).\r\n" % (name, remainder))
            data = self.secure(data)
            data.sendall(b"r" * (remainder - CUT_AT))
            self.finish(data)
            self.send("226 Transfer complete\r\n")
            return True
        if unsized() is not None:
            log("command RETR %s" % name)
            self.send("150 Opening BINARY mode data connection for %s.\r\n" % name)
            data = self.secure(data)
            sizes = {"cut": CUT_AT, "whole": CUT_SIZE, "whole-close": CUT_SIZE, "tiny": 3}
            data.sendall(content(sizes[unsized()[0]]))
            self.finish(data)
            self.send("226 Transfer complete\r\n")
            self.close_next = unsized()[0] == "whole-close"
            return True
        if MODE.startswith("retr-"):
            sized = "" if MODE == "retr-close-unsized" else " (%d bytes)" % CUT_SIZE
            self.send("150 Opening BINARY mode data connection for %s%s.\r\n" % (name, sized))
            data = self.secure(data)
            data.sendall(fragment())
            self.cut(data, "reset" if MODE == "retr-reset" else "close")
            self.send("226 Transfer complete\r\n")
            return True
        self.preliminary("RETR", "150 Opening data connection")
        data = self.secure(data)
        data.sendall(b"hello")
        self.finish(data)
        self.send("226 Transfer complete\r\n")
        return True

    def store(self, name):
        if MODE == "refuse-553":
            return self.refuse("553 Could not create file\x1b[2J")
        data = self.data_connection()
        self.preliminary("STOR", "150 Ok to send data")
        data = self.secure(data)
        if MODE == "killed":
            reset(data)
            reset(self.conn)
            return False
        if self.data_fault == "stall":
            log("struck stall STOR %d" % self.fault[2])
            threading.Event().wait()
        if MODE == "reset-after-1000":
            got = b""
            while len(got) < 1000:
                chunk = data.recv(1000 - len(got))
                if not chunk:
                    break
                got += chunk
            reset(data)
            self.sizes[name] = len(got)
            self.send("226 Transfer complete\r\n")
            log("stored %s %d" % (name, len(got)))
            return True
        size = 0
        while True:
            chunk = data.recv(16384 if self.data_fault == "slow" else 65536)
            if not chunk:
                break
            if self.data_fault == "slow":
                if size == 0:
                    log("struck slow STOR %d" % self.fault[2])
                threading.Event().wait(0.08)
            size += len(chunk)
        data.close()
        self.sizes[name] = size
        if MODE == "close-mid-reply":
            self.send("226 Transfer comp")
            self.conn.shutdown(socket.SHUT_RDWR)
            return False
        if MODE == "silent-after-150":
            threading.Event().wait()
        self.send("226 Transfer complete\r\n")
        log("stored %s %d" % (name, size))
        return True


def full_listener():
    """A listening socket with a queue of one, filled: later connects to it
    get no answer to their SYN. Returns (listener, filler)."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(0)
    filler = socket.create_connection(server.getsockname())
    return server, filler


def full_backlog():
    server, filler = full_listener()
    print(server.getsockname()[1], flush=True)
    threading.Event().wait()
    filler.close()


def main():
    if MODE == "full-backlog":
        full_backlog()
        return
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    print(server.getsockname()[1], flush=True)
    number = 0
    while True:
        conn, _ = server.accept()
        number += 1
        Session(conn, number).start()


if __name__ == "__main__":
    main()
