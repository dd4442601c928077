#!/usr/bin/env bash
# Starts or stops the loopback FTP servers for tests and benchmarks:
#   plain       FTP, TLS not offered
#   explicit    AUTH TLS offered, plain login still allowed
#   implicit    TLS from the first byte
#   forced      AUTH TLS required for login and for every data connection
#   utf8        FTP with utf8_filesystem=YES: lists UTF8 in FEAT and keeps
#               names as the client sends them in UTF-8 (the others do not
#               list UTF8)
#   hiding      FTP that keeps backup files from its users, as hosts do:
#               deny_file and hide_file for "*.bak" (DELE and MDTM of such
#               a file answer "550 Permission denied.", listings leave it
#               out, the file stays)
#   ipv6        FTP on ::1 only (left out where the loopback has no ::1)
#   ipv6tls     explicit TLS on ::1 only (the same)
# Usage: vsftpd.sh start|stop
# Writes <state>/vsftpd.env (see common.sh for <state>).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=common.sh
source "$here/common.sh"

state="$(ts_state_dir)"
dir="$state/vsftpd"
instances=(plain explicit implicit forced utf8 hiding)
if ts_has_ipv6_loopback; then
  instances+=(ipv6 ipv6tls)
fi

stop_all() {
  for name in "${instances[@]}"; do
    ts_stop_pidfile "$dir/$name.pid"
  done
  rm -f "$state/vsftpd.env"
}

ensure_cert() {
  if [ ! -s "$dir/cert.pem" ] || [ ! -s "$dir/key.pem" ]; then
    openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=localhost" \
      -keyout "$dir/key.pem" -out "$dir/cert.pem" >/dev/null 2>&1
    chmod 600 "$dir/key.pem"
  fi
}

write_config() {
  local name="$1" port="$2" pasv_min="$3" pasv_max="$4"
  local conf="$dir/$name.conf"
  case "$name" in
    ipv6*) printf 'listen=NO\nlisten_ipv6=YES\nlisten_address6=::1\n' > "$conf" ;;
    *) printf 'listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\n' > "$conf" ;;
  esac
  cat >> "$conf" <<CONF
listen_port=$port
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_umask=022
chroot_local_user=NO
userlist_enable=NO
pam_service_name=vsftpd
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
secure_chroot_dir=$dir/empty
pasv_enable=YES
pasv_address=127.0.0.1
pasv_min_port=$pasv_min
pasv_max_port=$pasv_max
port_enable=YES
connect_from_port_20=NO
max_clients=0
max_per_ip=0
use_localtime=NO
xferlog_enable=YES
log_ftp_protocol=YES
vsftpd_log_file=$dir/$name.log
data_connection_timeout=60
idle_session_timeout=600
CONF
  if [ "$name" = utf8 ]; then
    echo 'utf8_filesystem=YES' >> "$conf"
  elif [ "$name" = hiding ]; then
    printf 'deny_file={*.bak}\nhide_file={*.bak}\n' >> "$conf"
  elif [ "$name" != plain ] && [ "$name" != ipv6 ]; then
    cat >> "$conf" <<CONF
ssl_enable=YES
rsa_cert_file=$dir/cert.pem
rsa_private_key_file=$dir/key.pem
ssl_ciphers=HIGH
allow_anon_ssl=NO
ssl_sslv2=NO
ssl_sslv3=NO
ssl_tlsv1=YES
require_ssl_reuse=YES
CONF
  fi
  case "$name" in
    explicit|ipv6tls)
      printf 'force_local_logins_ssl=NO\nforce_local_data_ssl=NO\n' >> "$conf" ;;
    implicit)
      printf 'implicit_ssl=YES\nforce_local_logins_ssl=YES\nforce_local_data_ssl=NO\n' >> "$conf" ;;
    forced)
      printf 'force_local_logins_ssl=YES\nforce_local_data_ssl=YES\n' >> "$conf" ;;
  esac
  echo "$conf"
}

start_all() {
  stop_all
  mkdir -p "$dir/empty"
  chmod 755 "$dir/empty"
  ts_ensure_user "$state"
  ensure_cert
  local env_lines=("FTP_HOST=127.0.0.1" "FTP_CERT=$dir/cert.pem")
  local pasv_base
  pasv_base="$(ts_pasv_base $((${#instances[@]} * 50)))"
  local i=0
  for name in "${instances[@]}"; do
    local port conf host=127.0.0.1
    case "$name" in ipv6*) host=::1 ;; esac
    port="$(ts_free_port "$host")"
    conf="$(write_config "$name" "$port" $((pasv_base + i * 50)) $((pasv_base + i * 50 + 49)))"
    : > "$dir/$name.log"
    setsid /usr/sbin/vsftpd "$conf" > "$dir/$name.out" 2>&1 < /dev/null &
    echo $! > "$dir/$name.pid"
    ts_wait_port "$port" "$host"
    case "$name" in
      plain) env_lines+=("FTP_PORT=$port" "FTP_PASV_MIN=$pasv_base" "FTP_PASV_MAX=$((pasv_base + 49))") ;;
      explicit) env_lines+=("FTPS_EXPLICIT_PORT=$port") ;;
      implicit) env_lines+=("FTPS_IMPLICIT_PORT=$port") ;;
      forced) env_lines+=("FTPS_FORCED_PORT=$port") ;;
      utf8) env_lines+=("FTP_UTF8_PORT=$port") ;;
      hiding) env_lines+=("FTP_HIDING_PORT=$port") ;;
      ipv6) env_lines+=("FTP6_HOST=::1" "FTP6_PORT=$port") ;;
      ipv6tls) env_lines+=("FTPS6_EXPLICIT_PORT=$port") ;;
    esac
    i=$((i + 1))
  done
  printf '%s\n' "${env_lines[@]}" > "$state/vsftpd.env.tmp"
  mv "$state/vsftpd.env.tmp" "$state/vsftpd.env"
}

mkdir -p "$dir"
case "${1:-}" in
  start) start_all ;;
  stop) stop_all ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
