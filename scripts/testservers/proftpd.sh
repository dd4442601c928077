#!/usr/bin/env bash
# Starts or stops loopback proftpd servers: one with its deflate module, the
# server that offers MODE Z to the tests, and one with its TLS module
# (explicit TLS, CCC, a request for a client certificate), and one with
# "ShowSymlinks off", which lists a link to a folder as a folder. Only one of
# Debian's FTP server packages installs at a time and vsftpd is the
# installed one, so proftpd-core and proftpd-mod-crypto are downloaded with
# apt-get and unpacked into the state folder (their libraries are installed
# normally by scripts/setup.sh).
# Usage: proftpd.sh start|stop
# Writes <state>/proftpd.env (see common.sh for <state>): PROFTPD_HOST,
# PROFTPD_PORT; with the TLS module also PROFTPD_TLS_PORT, PROFTPD_TLS_CERT
# (the server's certificate), PROFTPD_CLIENT_CERT and PROFTPD_CLIENT_KEY (a
# client certificate the TLS server's authority signed); PROFTPD_NOLINKS_PORT
# (the server that shows no links).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=common.sh
source "$here/common.sh"

state="$(ts_state_dir)"
dir="$state/proftpd"
root="$dir/root"

stop_all() {
  ts_stop_pidfile "$dir/proftpd.pid"
  ts_stop_pidfile "$dir/proftpd-tls.pid"
  ts_stop_pidfile "$dir/proftpd-nolinks.pid"
  rm -f "$state/proftpd.env"
}

unpack() {
  if [ -x "$root/usr/sbin/proftpd" ] && [ -e "$root/usr/lib/proftpd/mod_deflate.so" ]; then
    return 0
  fi
  rm -rf "$root"
  ts_unpack_deb proftpd-core "$dir/pkg" "$root" || {
    echo "proftpd-core could not be downloaded: no MODE Z server, its tests will skip" >&2
    return 1
  }
}

# The TLS module comes in its own package.
unpack_tls() {
  if [ -e "$root/usr/lib/proftpd/mod_tls.so" ]; then
    return 0
  fi
  ts_unpack_deb proftpd-mod-crypto "$dir/pkg" "$root" || {
    echo "proftpd-mod-crypto could not be downloaded: no CCC server, its tests will skip" >&2
    return 1
  }
}

# A server certificate, and an authority that signs a client certificate.
ensure_tls_files() {
  if [ ! -s "$dir/cert.pem" ] || [ ! -s "$dir/key.pem" ]; then
    openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=localhost" \
      -keyout "$dir/key.pem" -out "$dir/cert.pem" >/dev/null 2>&1
  fi
  if [ ! -s "$dir/client-ca.pem" ] || [ ! -s "$dir/client.pem" ]; then
    openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Fennoxer test client CA" \
      -keyout "$dir/client-ca.key" -out "$dir/client-ca.pem" >/dev/null 2>&1
    openssl req -newkey rsa:2048 -nodes -subj "/CN=fennoxertest" \
      -keyout "$dir/client.key" -out "$dir/client.csr" >/dev/null 2>&1
    openssl x509 -req -in "$dir/client.csr" -CA "$dir/client-ca.pem" -CAkey "$dir/client-ca.key" \
      -CAcreateserial -days 3650 -out "$dir/client.pem" >/dev/null 2>&1
  fi
  chmod 600 "$dir/key.pem" "$dir/client-ca.key"
  # The tests read the client key as the user that runs them.
  chmod 644 "$dir/client.key"
}

# The settings both servers share, for port $1, pid file $2 and log name $3.
common_conf() {
  cat <<CONF
ServerType standalone
ServerName "Fennoxer proftpd"
UseIPv6 off
DefaultAddress 127.0.0.1
SocketBindTight on
Port $1
User nobody
Group nogroup
PidFile $2
ScoreboardFile $dir/$3.scoreboard
DelayEngine off
WtmpLog off
UseReverseDNS off
SystemLog $dir/$3.log
TransferLog $dir/$3-xfer.log
AuthOrder mod_auth_unix.c
AuthPAM off
RequireValidShell off
AllowOverwrite on
AllowStoreRestart on
AllowRetrieveRestart on
Umask 022
ModulePath $root/usr/lib/proftpd
ModuleControlsACLs insmod,rmmod allow user root
CONF
}

# Starts the instance $1: its config is the common settings, a block of
# passive ports and the lines read from stdin. Prints its port.
start_instance() {
  local name="$1" port pasv
  port="$(ts_free_port)"
  pasv="$(ts_pasv_base 50)"
  {
    common_conf "$port" "$dir/$name.pid" "$name"
    echo "PassivePorts $pasv $((pasv + 49))"
    cat
  } > "$dir/$name.conf"
  setsid "$root/usr/sbin/proftpd" -n -c "$dir/$name.conf" > "$dir/$name.out" 2>&1 < /dev/null &
  ts_wait_port "$port" >&2 || return 1
  echo "$port"
}

# The TLS server: explicit TLS, not required (so that CCC is accepted),
# TLS 1.2 and 1.3, data connections resuming the control session, and a
# request for a client certificate that a client may leave unanswered.
start_tls() {
  unpack_tls || return 1
  ensure_tls_files
  local port
  port="$(start_instance proftpd-tls <<CONF
LoadModule mod_tls.c
<IfModule mod_tls.c>
  TLSEngine on
  TLSLog $dir/tls.log
  TLSProtocol TLSv1.2 TLSv1.3
  TLSRSACertificateFile $dir/cert.pem
  TLSRSACertificateKeyFile $dir/key.pem
  TLSCACertificateFile $dir/client-ca.pem
  TLSVerifyClient optional
  TLSRequired off
  TLSOptions AllowClientRenegotiations
</IfModule>
CONF
)" || return 1
  printf 'PROFTPD_TLS_PORT=%s\nPROFTPD_TLS_CERT=%s\nPROFTPD_CLIENT_CERT=%s\nPROFTPD_CLIENT_KEY=%s\n' \
    "$port" "$dir/cert.pem" "$dir/client.pem" "$dir/client.key"
}

# The server that shows no links: a link is listed as what it leads to, a
# link to a folder as a folder (its MLSD and MLST facts stay the link's own).
start_nolinks() {
  local port
  port="$(echo "ShowSymlinks off" | start_instance proftpd-nolinks)" || return 1
  printf 'PROFTPD_NOLINKS_PORT=%s\n' "$port"
}

start_all() {
  stop_all
  # Without the package (no registry reached) no env file is written and
  # the tests that need this server skip with a clear text.
  unpack || return 0
  ts_ensure_user "$state"
  local port
  port="$(start_instance proftpd <<CONF
LoadModule mod_deflate.c
<IfModule mod_deflate.c>
  DeflateEngine on
  DeflateLog $dir/deflate.log
</IfModule>
CONF
)"
  printf 'PROFTPD_HOST=127.0.0.1\nPROFTPD_PORT=%s\n' "$port" > "$state/proftpd.env.tmp"
  # Without the TLS module the TLS tests skip; the MODE Z server stays.
  start_tls >> "$state/proftpd.env.tmp" || true
  start_nolinks >> "$state/proftpd.env.tmp" || true
  mv "$state/proftpd.env.tmp" "$state/proftpd.env"
}

mkdir -p "$dir"
case "${1:-}" in
  start) start_all ;;
  stop) stop_all ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
