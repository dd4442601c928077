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
# fresh random password (never committed). The user is one for the whole
# machine, so its password is kept in one machine-wide file that every build
# folder shares; each state folder gets a copy as <state>/user.env:
# FENNOXER_TEST_USER, FENNOXER_TEST_PASSWORD, FENNOXER_TEST_HOME.
# Safe to call from several server scripts at once.
ts_ensure_user() {
  local state="$1"
  local user="${FENNOXER_TEST_USER:-fennoxertest}"
  local shared="${FENNOXER_TEST_USER_FILE:-/var/tmp/fennoxer-test-user.env}"
  (
    flock 9
    if ! { [ -s "$shared" ] && id "$user" >/dev/null 2>&1 && grep -q "^FENNOXER_TEST_USER=$user\$" "$shared"; }; then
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
      printf 'FENNOXER_TEST_USER=%s\nFENNOXER_TEST_PASSWORD=%s\nFENNOXER_TEST_HOME=%s\n' "$user" "$pw" "$home" > "$shared.tmp"
      mv "$shared.tmp" "$shared"
    fi
    # Another tool may have changed the password since: set it again.
    if [ "$(id -u)" -eq 0 ]; then
      # shellcheck disable=SC1090
      (. "$shared"; echo "$FENNOXER_TEST_USER:$FENNOXER_TEST_PASSWORD" | chpasswd)
    fi
    if ! cmp -s "$shared" "$state/user.env"; then
      (umask 077; cp "$shared" "$state/user.env.tmp")
      mv "$state/user.env.tmp" "$state/user.env"
    fi
  ) 9>"${shared}.lock"
}

# Prints a free TCP port on loopback (127.0.0.1, or the address $1: ::1).
ts_free_port() {
  python3 - "${1:-127.0.0.1}" <<'PY' 2>/dev/null || echo $((20000 + RANDOM % 20000))
import socket, sys
host = sys.argv[1]
s = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET)
s.bind((host, 0))
print(s.getsockname()[1])
s.close()
PY
}

# Whether the loopback has the IPv6 address ::1.
ts_has_ipv6_loopback() {
  grep -q '^00000000000000000000000000000001 ' /proc/net/if_inet6 2>/dev/null
}

# Prints the first port of a random block of $1 passive-mode ports outside
# the kernel's range of ephemeral ports. Inside it, the client ends of many
# short data connections (thousands of files, kept in TIME_WAIT for a
# minute) would hold the ports the server wants to listen on, and it fails
# with "500 OOPS: vsf_sysutil_bind".
ts_pasv_base() {
  local count="$1" low=32768 high=60999
  read -r low high < /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true
  if [ $((65535 - high)) -gt $((count * 4)) ]; then
    echo $((high + 1 + RANDOM % (65535 - high - count)))
  elif [ $((low - 10000)) -gt $((count * 4)) ]; then
    echo $((10000 + RANDOM % (low - 10000 - count)))
  else
    echo $((30000 + RANDOM % 20000))
  fi
}

# Waits until a TCP port on 127.0.0.1 (or the address $2: ::1) accepts
# connections: up to 60 s, as a machine busy with other builds may start a
# server slowly.
ts_wait_port() {
  local port="$1" host="${2:-127.0.0.1}" until=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$until" ]; do
    if (exec 3<>"/dev/tcp/$host/$port") 2>/dev/null; then
      return 0
    fi
    sleep 0.1
  done
  echo "port $port did not open" >&2
  return 1
}

# Downloads Debian's package $1 into the folder $2 and unpacks it into the
# folder $3, for a server whose package conflicts with the installed vsftpd;
# fails when the package cannot be downloaded.
ts_unpack_deb() {
  local package="$1" pkg="$2" root="$3"
  mkdir -p "$pkg"
  rm -f "$pkg/${package}"_*.deb
  (cd "$pkg" && apt-get download "$package" >/dev/null 2>&1) || return 1
  dpkg -x "$pkg/${package}"_*.deb "$root"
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
