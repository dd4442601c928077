#!/usr/bin/env bash
# Starts or stops the loopback SOCKS servers (dante) for tests:
#   open   SOCKS 4 and 5 without authentication (dante has no SOCKS 4A:
#          it takes the 4A marker address 0.0.0.x literally)
#   auth   SOCKS 5 with user name and password (the test user)
# Usage: dante.sh start|stop
# Writes <state>/dante.env (see common.sh for <state>).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=common.sh
source "$here/common.sh"

state="$(ts_state_dir)"
dir="$state/dante"
instances=(open auth)

stop_all() {
  for name in "${instances[@]}"; do
    ts_stop_pidfile "$dir/$name.pid"
  done
  rm -f "$state/dante.env"
}

write_config() {
  local name="$1" port="$2" method="$3"
  cat > "$dir/$name.conf" <<CONF
logoutput: $dir/$name.log
internal: 127.0.0.1 port = $port
external: 127.0.0.1
external.rotation: none
clientmethod: none
socksmethod: $method
user.privileged: root
user.unprivileged: nobody
client pass {
  from: 127.0.0.0/8 to: 0.0.0.0/0
  log: error
}
socks pass {
  from: 127.0.0.0/8 to: 0.0.0.0/0
  command: bind connect bindreply
  log: error
}
CONF
}

start_all() {
  stop_all
  ts_ensure_user "$state"
  local env_lines=("SOCKS_HOST=127.0.0.1")
  for name in "${instances[@]}"; do
    local port method
    port="$(ts_free_port)"
    if [ "$name" = auth ]; then method=username; else method=none; fi
    write_config "$name" "$port" "$method"
    : > "$dir/$name.log"
    setsid /usr/sbin/danted -f "$dir/$name.conf" -p "$dir/$name.dpid" -N 1 \
      > "$dir/$name.out" 2>&1 < /dev/null &
    echo $! > "$dir/$name.pid"
    ts_wait_port "$port"
    if [ "$name" = auth ]; then
      env_lines+=("SOCKS_AUTH_PORT=$port")
    else
      env_lines+=("SOCKS_PORT=$port")
    fi
  done
  printf '%s\n' "${env_lines[@]}" > "$state/dante.env.tmp"
  mv "$state/dante.env.tmp" "$state/dante.env"
}

mkdir -p "$dir"
case "${1:-}" in
  start) start_all ;;
  stop) stop_all ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
