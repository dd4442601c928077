#!/usr/bin/env bash
# Starts or stops a loopback pure-ftpd listening on ::1 only: the server
# that refuses PASV and PORT on IPv6 connections ("425 You cannot use PASV
# on IPv6 connections. Use EPSV instead."). Only one of Debian's FTP server
# packages installs at a time and vsftpd is the installed one, so pure-ftpd
# is downloaded with apt-get and unpacked into the state folder (its
# libraries are installed normally by scripts/setup.sh). It runs in the
# foreground as root, without systemd or inetd, and logs in the system's
# test user.
# Usage: pureftpd.sh start|stop
# Writes <state>/pureftpd.env (see common.sh for <state>): PUREFTPD_HOST
# (::1), PUREFTPD_PORT. Without the package or without IPv6 on the loopback
# no env file is written and the tests that need this server skip.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=common.sh
source "$here/common.sh"

state="$(ts_state_dir)"
dir="$state/pureftpd"
root="$dir/root"

stop_all() {
  ts_stop_pidfile "$dir/pure-ftpd.pid"
  rm -f "$state/pureftpd.env"
}

unpack() {
  if [ -x "$root/usr/sbin/pure-ftpd" ]; then
    return 0
  fi
  rm -rf "$root"
  ts_unpack_deb pure-ftpd "$dir/pkg" "$root" || {
    echo "pure-ftpd could not be downloaded: no IPv6-only FTP server, its tests will skip" >&2
    return 1
  }
}

start_all() {
  stop_all
  if ! ts_has_ipv6_loopback; then
    echo "the loopback has no ::1: no IPv6 FTP server, its tests will skip" >&2
    return 0
  fi
  unpack || return 0
  ts_ensure_user "$state"
  local port pasv
  port="$(ts_free_port ::1)"
  pasv="$(ts_pasv_base 50)"
  # -S the address and port; -l unix: system accounts; -E no anonymous
  # login; -H no reverse look-ups; -u 1 no root login; -p the passive
  # ports; -g the pid file. Debian's build has no -8 (no character-set
  # conversion): names are stored as sent.
  setsid "$root/usr/sbin/pure-ftpd" -S "::1,$port" -l unix -E -H -u 1 \
    -p "$pasv:$((pasv + 49))" -g "$dir/pure-ftpd.pid" \
    > "$dir/pure-ftpd.out" 2>&1 < /dev/null &
  ts_wait_port "$port" ::1
  printf 'PUREFTPD_HOST=::1\nPUREFTPD_PORT=%s\n' "$port" > "$state/pureftpd.env.tmp"
  mv "$state/pureftpd.env.tmp" "$state/pureftpd.env"
}

mkdir -p "$dir"
case "${1:-}" in
  start) start_all ;;
  stop) stop_all ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
