#!/usr/bin/env bash
# Proves the loopback servers answer as the tests expect, with curl as an
# independent client: upload and download over FTP (passive and active),
# explicit and implicit TLS, forced TLS refusing a plain login, SFTP,
# SOCKS 4 and 5 (with and without user name and password), and FTP and
# explicit TLS over IPv6 where the loopback has ::1.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=common.sh
source "$here/common.sh"
state="$(ts_state_dir)"
for f in user vsftpd sshd dante; do
  # shellcheck disable=SC1090
  source "$state/$f.env"
done
u="$FENNOXER_TEST_USER" p="$FENNOXER_TEST_PASSWORD"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
head -c 70000 /dev/urandom > "$work/up.bin"
name="kitcheck-$$.bin"
fail=0
expect() {
  local what="$1"; shift
  if "$@" > "$work/out" 2> "$work/err"; then
    echo "ok   $what"
  else
    echo "FAIL $what: $(tail -n 1 "$work/err")"; fail=1
  fi
}
same() { cmp -s "$work/up.bin" "$work/out"; }

expect "ftp upload" curl -sS -T "$work/up.bin" "ftp://$u:$p@127.0.0.1:$FTP_PORT/$name"
expect "ftp passive download" curl -sS "ftp://$u:$p@127.0.0.1:$FTP_PORT/$name"
same || { echo "FAIL passive download differs"; fail=1; }
expect "ftp active download" curl -sS -P 127.0.0.1 "ftp://$u:$p@127.0.0.1:$FTP_PORT/$name"
same || { echo "FAIL active download differs"; fail=1; }
expect "explicit TLS" curl -sS --ssl-reqd --cacert "$FTP_CERT" --resolve "localhost:$FTPS_EXPLICIT_PORT:127.0.0.1" "ftp://$u:$p@localhost:$FTPS_EXPLICIT_PORT/$name"
expect "implicit TLS" curl -sS --cacert "$FTP_CERT" --resolve "localhost:$FTPS_IMPLICIT_PORT:127.0.0.1" "ftps://$u:$p@localhost:$FTPS_IMPLICIT_PORT/$name"
expect "forced TLS data" curl -sS --ssl-reqd --cacert "$FTP_CERT" --resolve "localhost:$FTPS_FORCED_PORT:127.0.0.1" "ftp://$u:$p@localhost:$FTPS_FORCED_PORT/$name"
if curl -sS "ftp://$u:$p@127.0.0.1:$FTPS_FORCED_PORT/$name" > /dev/null 2>&1; then
  echo "FAIL forced TLS server took a plain login"; fail=1
else
  echo "ok   forced TLS refuses a plain login"
fi
expect "sftp" curl -sS --insecure "sftp://$u:$p@127.0.0.1:$SSH_PORT/~/$name"
same || { echo "FAIL sftp download differs"; fail=1; }
expect "socks4" curl -sS --proxy "socks4://127.0.0.1:$SOCKS_PORT" "ftp://$u:$p@127.0.0.1:$FTP_PORT/$name"
expect "socks5" curl -sS --proxy "socks5://127.0.0.1:$SOCKS_PORT" "ftp://$u:$p@127.0.0.1:$FTP_PORT/$name"
expect "socks5 with login" curl -sS --proxy "socks5://$u:$p@127.0.0.1:$SOCKS_AUTH_PORT" "ftp://$u:$p@127.0.0.1:$FTP_PORT/$name"
if curl -sS --proxy "socks5://$u:wrong@127.0.0.1:$SOCKS_AUTH_PORT" "ftp://$u:$p@127.0.0.1:$FTP_PORT/$name" > /dev/null 2>&1; then
  echo "FAIL socks5 took a wrong password"; fail=1
else
  echo "ok   socks5 refuses a wrong password"
fi
if [ -n "${FTP6_PORT:-}" ]; then
  expect "ftp over IPv6 passive (EPSV)" curl -sS "ftp://$u:$p@[::1]:$FTP6_PORT/$name"
  same || { echo "FAIL IPv6 passive download differs"; fail=1; }
  expect "ftp over IPv6 active (EPRT)" curl -sS -P ::1 "ftp://$u:$p@[::1]:$FTP6_PORT/$name"
  same || { echo "FAIL IPv6 active download differs"; fail=1; }
  expect "explicit TLS over IPv6" curl -sS --ssl-reqd --cacert "$FTP_CERT" --resolve "localhost:$FTPS6_EXPLICIT_PORT:::1" "ftp://$u:$p@localhost:$FTPS6_EXPLICIT_PORT/$name"
fi
rm -f "$FENNOXER_TEST_HOME/$name"
exit "$fail"
