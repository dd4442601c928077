#!/bin/sh
# Runs a command on a fresh Xvfb display of its own (with_xvfb.sh) whose
# window manager is openbox: openbox keeps windows that stay on top above
# the others, as KDE, GNOME and Xfce do, where twm and the offscreen
# platform ignore that state. The screen is $FENNOXER_XVFB_SCREEN (default
# 1280x800x24). Exit code 77 (skipped) when Xvfb, xauth, openbox, xprop or
# xdotool is missing.
for tool in openbox xprop xdotool; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing (scripts/setup.sh installs it)" >&2; exit 77; }
done
if [ -z "$WITH_OPENBOX_INSIDE" ]; then
  WITH_OPENBOX_INSIDE=1 exec sh "$(dirname "$0")/with_xvfb.sh" sh "$0" "$@"
fi
unset WITH_OPENBOX_INSIDE
config="$(mktemp -d)"
XDG_CONFIG_HOME="$config" openbox --sm-disable >"$config/log" 2>&1 &
wm=$!
# openbox is ready once it announces itself on the root window (up to 60 s:
# a busy machine starts it slowly).
start=$(date +%s)
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
  if ! kill -0 "$wm" 2>/dev/null || [ $(($(date +%s) - start)) -gt 60 ]; then
    echo "openbox did not start: $(cat "$config/log")" >&2
    kill "$wm" 2>/dev/null
    rm -rf "$config"
    exit 1
  fi
  sleep 0.1
done
"$@"
rc=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
rm -rf "$config"
exit "$rc"
