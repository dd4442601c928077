#!/usr/bin/env bash
# Starts or stops a loopback pyftpdlib (Debian's python3-pyftpdlib), the
# server that opens an active data connection as soon as it gets PORT or
# EPRT ("200 Active data connection established.") and answers the transfer
# command with "125 Data connection already open. Transfer starting.". It
# runs as root and logs in the system's test user with the user's system
# password (its Unix authorizer), working as that user in the user's home,
# so that what it writes belongs to the user.
# Usage: pyftpdlib.sh start|stop
# Writes <state>/pyftpdlib.env (see common.sh for <state>): PYFTPDLIB_HOST
# (127.0.0.1), PYFTPDLIB_PORT. Without the package no env file is written
# and the tests that need this server skip.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=common.sh
source "$here/common.sh"

state="$(ts_state_dir)"
dir="$state/pyftpdlib"

stop_all() {
  ts_stop_pidfile "$dir/pyftpdlib.pid"
  rm -f "$state/pyftpdlib.env"
}

start_all() {
  stop_all
  # Debian's own Python, which the package installs into (another python3
  # may come first on the path).
  local python=/usr/bin/python3
  if ! "$python" -c 'import pyftpdlib' 2>/dev/null; then
    echo "python3-pyftpdlib is not installed: its tests will skip" >&2
    return 0
  fi
  ts_ensure_user "$state"
  local port pasv user
  port="$(ts_free_port)"
  pasv="$(ts_pasv_base 50)"
  user="$(. "$state/user.env"; echo "$FENNOXER_TEST_USER")"
  cat > "$dir/server.py" <<'PY'
import logging
import sys

from pyftpdlib.authorizers import UnixAuthorizer
from pyftpdlib.filesystems import UnixFilesystem
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

port, pasv, user, log = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
logging.basicConfig(filename=log, level=logging.DEBUG, format="%(asctime)s %(message)s")
handler = FTPHandler
handler.authorizer = UnixAuthorizer(allowed_users=[user], require_valid_shell=False)
# Paths are the system's own, as on the other test servers: the tests name
# their server folders by their paths on disk.
handler.abstracted_fs = UnixFilesystem
handler.passive_ports = range(pasv, pasv + 50)
handler.banner = "pyftpdlib ready."
FTPServer(("127.0.0.1", port), handler).serve_forever()
PY
  setsid "$python" -W ignore::DeprecationWarning "$dir/server.py" "$port" "$pasv" "$user" "$dir/pyftpdlib.log" \
    > "$dir/pyftpdlib.out" 2>&1 < /dev/null &
  echo $! > "$dir/pyftpdlib.pid"
  ts_wait_port "$port"
  printf 'PYFTPDLIB_HOST=127.0.0.1\nPYFTPDLIB_PORT=%s\n' "$port" > "$state/pyftpdlib.env.tmp"
  mv "$state/pyftpdlib.env.tmp" "$state/pyftpdlib.env"
}

mkdir -p "$dir"
case "${1:-}" in
  start) start_all ;;
  stop) stop_all ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
