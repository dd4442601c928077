#!/usr/bin/env bash
# One run of the built program under Xvfb that opens view 1, the two-pane
# client, with xdotool: the program starts on the project "Kunde" (made by
# client_view_setup against the loopback vsftpd), F9 connects and shows both
# panes, Down selects the next server folder (the local side follows), and
# the program's own screen picture (Ctrl+F10) of each step is kept as
# docs/screenshots/client-view-*.png (1280x800). Alt+F9 ends the client,
# Alt+F4 the program. Not part of the test run.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FENNOXER_BUILD_DIR:-$here/build}"
out="$here/docs/screenshots"
export FENNOXER_BINARY_DIR="$build"

cmake --build "$build" --target FTPFennoxer client_view_setup --parallel 3
bash "$here/scripts/testservers/vsftpd.sh" start >/dev/null
work="$(mktemp -d)"
rc_file="$(mktemp)"
trap 'rm -rf "$work" "$rc_file"; bash "$here/scripts/testservers/vsftpd.sh" stop >/dev/null 2>&1 || true' EXIT
mkdir -p "$work/prog" "$work/config" "$work/data" "$out"
cp "$build/src/app/FTPFennoxer" "$work/prog/"
XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" "$build/tests/client_shots/client_view_setup" "$work/prog"
printf '%s\n' RandomPlacement NoGrabServer 'UsePPosition "on"' 'TitleFont "fixed"' 'MenuFont "fixed"' \
  'IconFont "fixed"' 'ResizeFont "fixed"' 'IconManagerFont "fixed"' >"$rc_file"

XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    set -u
    prog="$1"; out="$2"; twm -f "$3" 2>/dev/null & wm=$!
    sleep 1
    "$prog/FTPFennoxer" & app=$!
    win="$(xdotool search --sync --onlyvisible --pid "$app" | head -1)"
    xdotool windowmove "$win" 0 0 windowsize "$win" 1280 800
    sleep 3
    # Boxes of the first start (the new project has no file list yet): OK.
    for i in 1 2 3; do
      box="$(xdotool search --onlyvisible --pid "$app" | grep -v "^$win\$" | head -1 || true)"
      [ -n "$box" ] || break
      xdotool windowfocus --sync "$box" key Return; sleep 2
    done
    # Takes the program'"'"'s screen picture and closes its information box.
    picture() {
      rm -f "$prog/screen.png"
      xdotool windowfocus --sync "$win" key ctrl+F10
      for i in $(seq 1 50); do [ -s "$prog/screen.png" ] && break; sleep 0.2; done
      sleep 1; xdotool key Return; sleep 0.5
      cp "$prog/screen.png" "$out/$1" && echo "saved $out/$1"
    }
    xdotool windowfocus --sync "$win" key F9
    sleep 5
    picture client-view-1-start.png
    xdotool windowfocus --sync "$win" key Down
    sleep 2
    xdotool key Down
    sleep 2
    picture client-view-2-folder.png
    xdotool windowfocus --sync "$win" key alt+F9
    sleep 1
    xdotool windowfocus --sync "$win" key alt+F4
    for i in $(seq 1 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.2; done
    kill "$app" 2>/dev/null; kill "$wm" 2>/dev/null; exit 0' _ "$work/prog" "$out" "$rc_file"
