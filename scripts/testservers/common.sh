#!/usr/bin/env bash
# Shared by the loopback test-server scripts: the state folder and the test
# user. Source it; do not run it.
#
# State folder: $FENNOXER_TESTSERVERS (default: <build>/testservers). Each
# server script writes <state>/<name>.env with KEY=VALUE lines that tests read.

set -euo pipefail

ts_state_dir() {
  local dir="${FENNOXER_TESTSERVERS:-${FENNOXER_BINARY_DIR:-$(pwd)}/testservers}"
  mkdir -p "$dir"
  echo "$dir"
}

# Creates the system user for the test servers when missing and gives it a
# fresh random password once per state folder (never committed). Writes
# <state>/user.env: FENNOXER_TEST_USER, FENNOXER_TEST_PASSWORD, FENNOXER_TEST_HOME.
# Safe to call from several server scripts at once.
ts_ensure_user() {
  local state="$1"
  local user="${FENNOXER_TEST_USER:-fennoxertest}"
  (
    flock 9
    if [ -s "$state/user.env" ] && id "$user" >/dev/null 2>&1; then
      exit 0
    fi
    if [ "$(id -u)" -ne 0 ]; then
      echo "test servers need root to create the test user" >&2
      exit 1
    fi
    if ! id "$user" >/dev/null 2>&1; then
      useradd --create-home --shell /bin/bash "$user"
    fi
    local home
    home="$(getent passwd "$user" | cut -d: -f6)"
    mkdir -p "$home"
    chown "$user:" "$home"
    chmod 0755 "$home"
    local pw
    pw="$(openssl rand -hex 12)"
    echo "$user:$pw" | chpasswd
    umask 077
    printf 'FENNOXER_TEST_USER=%s\nFENNOXER_TEST_PASSWORD=%s\nFENNOXER_TEST_HOME=%s\n' "$user" "$pw" "$home" > "$state/user.env.tmp"
    mv "$state/user.env.tmp" "$state/user.env"
  ) 9>"$state/user.lock"
}

# Prints a free TCP port on loopback.
ts_free_port() {
  python3 - <<'PY' 2>/dev/null || echo $((20000 + RANDOM % 20000))
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
PY
}

# Waits until a TCP port on 127.0.0.1 accepts connections (up to ~10 s).
ts_wait_port() {
  local port="$1"
  for _ in $(seq 1 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      return 0
    fi
    sleep 0.1
  done
  echo "port $port did not open" >&2
  return 1
}

# Ends the process whose id a pid file holds (and the file), if it runs.
ts_stop_pidfile() {
  local file="$1"
  if [ -s "$file" ]; then
    local pid
    pid="$(cat "$file")"
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 1 10); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
      kill -9 "$pid" 2>/dev/null || true
    fi
  fi
  rm -f "$file"
}
