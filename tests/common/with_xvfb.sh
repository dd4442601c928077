#!/bin/sh
# Runs a command on a fresh Xvfb display of its own and ends the server
# afterwards. "xvfb-run -a" looks for a free display number before its
# server runs and does not notice when the server then fails: two runs
# that start at the same moment can end on one display, the second talking
# to the first one's server without its cookie. Nor is Xvfb's own lock
# safe when two servers start on one number at once. So runs here take a
# number only under a lock of their own (flock, which ends with the
# process), pass over numbers in use, and call a display theirs once their
# server holds its lock file and answers with their cookie. The screen is
# $FENNOXER_XVFB_SCREEN (default 1280x800x24). Exit code 77 (skipped) when
# Xvfb, xauth, xprop or flock is missing; 1 when no server comes up within
# 60 s.
for tool in Xvfb xauth xprop flock; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing (scripts/setup.sh installs it)" >&2; exit 77; }
done
dir="$(mktemp -d)"
: >"$dir/auth"
cookie="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
XAUTHORITY="$dir/auth"
export XAUTHORITY
locks=/tmp/fennoxer-displays
mkdir -p "$locks" 2>/dev/null
chmod 1777 "$locks" 2>/dev/null
# Numbers from 100 up, where a desktop's own displays do not live; each run
# starts at its own place so that runs started together rarely meet.
n=$(( 100 + $$ % 800 ))
server=
give_up_after_a_minute() {
  [ $(($(date +%s) - start)) -gt 60 ] || return 0
  echo "Xvfb did not start: $(cat "$dir/log" 2>/dev/null)" >&2
  [ -n "$server" ] && kill "$server" 2>/dev/null
  rm -rf "$dir"
  exit 1
}
start=$(date +%s)
while :; do
  give_up_after_a_minute
  if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then
    n=$(( n < 999 ? n + 1 : 100 ))
    continue
  fi
  exec 9>"$locks/$n"
  if ! flock -n 9; then
    exec 9>&-
    n=$(( n < 999 ? n + 1 : 100 ))
    continue
  fi
  # -noreset: the check below is a client, and a server that resets when
  # its last client leaves turns away whoever connects meanwhile.
  xauth -q add ":$n" . "$cookie"
  Xvfb ":$n" -noreset -nolisten tcp -auth "$dir/auth" -screen 0 "${FENNOXER_XVFB_SCREEN:-1280x800x24}" >"$dir/log" 2>&1 &
  server=$!
  until [ "$(tr -d ' ' 2>/dev/null <"/tmp/.X$n-lock")" = "$server" ] && xprop -display ":$n" -root >/dev/null 2>&1; do
    kill -0 "$server" 2>/dev/null || break
    give_up_after_a_minute
    sleep 0.05
  done
  kill -0 "$server" 2>/dev/null && break
  exec 9>&-
  n=$(( n < 999 ? n + 1 : 100 ))
done
DISPLAY=":$n"
export DISPLAY
"$@" 9>&-
rc=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -rf "$dir"
exit "$rc"
