#!/usr/bin/env bash
# Starts or stops the loopback SSH server (SFTP through internal-sftp,
# password and keyboard-interactive login) for tests and benchmarks.
# Usage: sshd.sh start|stop
# Writes <state>/sshd.env (see common.sh for <state>).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=common.sh
source "$here/common.sh"

state="$(ts_state_dir)"
dir="$state/sshd"

stop_all() {
  ts_stop_pidfile "$dir/sshd.pid"
  rm -f "$state/sshd.env"
}

ensure_keys() {
  local type
  for type in ed25519 rsa ecdsa; do
    if [ ! -s "$dir/ssh_host_${type}_key" ]; then
      ssh-keygen -q -t "$type" -N "" -C "fennoxer-test" -f "$dir/ssh_host_${type}_key"
    fi
  done
}

start_all() {
  stop_all
  ts_ensure_user "$state"
  ensure_keys
  # sshd insists on its privilege-separation folder.
  mkdir -p /run/sshd
  chmod 755 /run/sshd
  local port
  port="$(ts_free_port)"
  cat > "$dir/sshd_config" <<CONF
Port $port
ListenAddress 127.0.0.1
HostKey $dir/ssh_host_ed25519_key
HostKey $dir/ssh_host_ecdsa_key
HostKey $dir/ssh_host_rsa_key
PidFile $dir/sshd.pid
PasswordAuthentication yes
KbdInteractiveAuthentication yes
PubkeyAuthentication no
UsePAM yes
PermitRootLogin no
AllowUsers $(. "$state/user.env"; echo "$FENNOXER_TEST_USER")
StrictModes no
MaxStartups 100
MaxSessions 50
LogLevel VERBOSE
Subsystem sftp internal-sftp
CONF
  : > "$dir/sshd.log"
  /usr/sbin/sshd -t -f "$dir/sshd_config"
  setsid /usr/sbin/sshd -D -e -f "$dir/sshd_config" >> "$dir/sshd.log" 2>&1 < /dev/null &
  echo $! > "$dir/sshd.pid"
  ts_wait_port "$port"
  {
    echo "SSH_HOST=127.0.0.1"
    echo "SSH_PORT=$port"
    echo "SSH_KEY_DIR=$dir"
    echo "SSH_ED25519_PUB=$dir/ssh_host_ed25519_key.pub"
    echo "SSH_RSA_PUB=$dir/ssh_host_rsa_key.pub"
    echo "SSH_ECDSA_PUB=$dir/ssh_host_ecdsa_key.pub"
  } > "$state/sshd.env.tmp"
  mv "$state/sshd.env.tmp" "$state/sshd.env"
}

mkdir -p "$dir"
case "${1:-}" in
  start) start_all ;;
  stop) stop_all ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
