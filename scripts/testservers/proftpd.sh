#!/usr/bin/env bash
# Starts or stops a loopback proftpd with its deflate module, the server
# that offers MODE Z to the tests. Only one of Debian's FTP server packages
# installs at a time and vsftpd is the installed one, so proftpd-core is
# downloaded with apt-get and unpacked into the state folder (its libraries
# are installed normally by scripts/setup.sh).
# Usage: proftpd.sh start|stop
# Writes <state>/proftpd.env: PROFTPD_HOST, PROFTPD_PORT (see common.sh for <state>).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=common.sh
source "$here/common.sh"

state="$(ts_state_dir)"
dir="$state/proftpd"
root="$dir/root"

stop_all() {
  ts_stop_pidfile "$dir/proftpd.pid"
  rm -f "$state/proftpd.env"
}

unpack() {
  if [ -x "$root/usr/sbin/proftpd" ] && [ -e "$root/usr/lib/proftpd/mod_deflate.so" ]; then
    return 0
  fi
  mkdir -p "$dir/pkg"
  rm -f "$dir/pkg"/proftpd-core_*.deb
  (cd "$dir/pkg" && apt-get download proftpd-core >/dev/null 2>&1) || {
    echo "proftpd-core could not be downloaded: no MODE Z server, its tests will skip" >&2
    return 1
  }
  rm -rf "$root"
  dpkg -x "$dir"/pkg/proftpd-core_*.deb "$root"
}

start_all() {
  stop_all
  # Without the package (no registry reached) no env file is written and
  # the tests that need this server skip with a clear text.
  unpack || return 0
  ts_ensure_user "$state"
  local port pasv
  port="$(ts_free_port)"
  pasv="$(ts_pasv_base 50)"
  cat > "$dir/proftpd.conf" <<CONF
ServerType standalone
ServerName "Fennoxer proftpd"
UseIPv6 off
DefaultAddress 127.0.0.1
SocketBindTight on
Port $port
User nobody
Group nogroup
PidFile $dir/proftpd.pid
ScoreboardFile $dir/proftpd.scoreboard
DelayEngine off
WtmpLog off
UseReverseDNS off
SystemLog $dir/proftpd.log
TransferLog $dir/xfer.log
AuthOrder mod_auth_unix.c
AuthPAM off
RequireValidShell off
AllowOverwrite on
AllowStoreRestart on
AllowRetrieveRestart on
Umask 022
PassivePorts $pasv $((pasv + 49))
ModulePath $root/usr/lib/proftpd
ModuleControlsACLs insmod,rmmod allow user root
LoadModule mod_deflate.c
<IfModule mod_deflate.c>
  DeflateEngine on
  DeflateLog $dir/deflate.log
</IfModule>
CONF
  setsid "$root/usr/sbin/proftpd" -n -c "$dir/proftpd.conf" > "$dir/proftpd.out" 2>&1 < /dev/null &
  ts_wait_port "$port"
  printf 'PROFTPD_HOST=127.0.0.1\nPROFTPD_PORT=%s\n' "$port" > "$state/proftpd.env.tmp"
  mv "$state/proftpd.env.tmp" "$state/proftpd.env"
}

mkdir -p "$dir"
case "${1:-}" in
  start) start_all ;;
  stop) stop_all ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
