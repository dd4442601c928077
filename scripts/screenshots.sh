#!/usr/bin/env bash
# Takes the screenshots of the message box, the progress window and the
# main window (list view, minimised to the tray, the dialogs of its options,
# help and problem-solving menus, the new-project wizard with its address
# note, the scheduler set up for a scheduled publish, and as the program
# sizes it on small screens) under Xvfb, and a
# run's questions above its progress window on openbox; saves them in
# docs/screenshots/. Not part of the test run.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FENNOXER_BUILD_DIR:-$here/build}"
out="$here/docs/screenshots"

cmake --build "$build" --target uikit_screenshots mainwindow_screenshots screenshot_tray_host menu_dialogs_screenshots --parallel 3
mkdir -p "$out"
# twm draws the title bars; windows are placed without asking.
rc="$(mktemp)"
trap 'rm -f "$rc"' EXIT
printf '%s\n' RandomPlacement DecorateTransients 'UsePPosition "on"' NoGrabServer 'TitleFont "fixed"' 'ResizeFont "fixed"' \
  'MenuFont "fixed"' 'IconFont "fixed"' 'IconManagerFont "fixed"' >"$rc"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" \
  bash -c 'twm -f "$1" 2>/dev/null & wm=$!; sleep 1; "$2" "$5"; rc=$?
    "$4" 60 & tray=$!; sleep 1; "$3" "$5" || rc=1; "$6" "$5" || rc=1; kill "$tray" "$wm"; exit "$rc"' _ \
  "$rc" "$build/tests/screenshots/uikit_screenshots" "$build/tests/mainwindow_shots/mainwindow_screenshots" \
  "$build/tests/mainwindow_shots/screenshot_tray_host" "$out" \
  "$build/tests/mainwindow_shots/menu_dialogs_screenshots"

# The main window, the two-pane client, the project manager, the wizard
# (also with a refused address, "wizard-address-refused-*"), the server
# folder browser and the editor as the program places them on small
# screens: a 1024x600 screen at scale 1 and a 1920x1080 screen at 200 %
# (QT_SCALE_FACTOR=2).
shot_fit() {
  QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$2" xvfb-run -a -s "-screen 0 $1x24" \
    bash -c 'twm -f "$1" 2>/dev/null & wm=$!; sleep 1; "$2" "$3" --fit "$4"; rc=$?; kill "$wm"; exit "$rc"' _ \
    "$rc" "$build/tests/mainwindow_shots/mainwindow_screenshots" "$out" "$3"
}
shot_fit 1024x600 1 1024x600
shot_fit 1920x1080 2 1920x1080-scale2

# A run's questions (a first-seen host key, a changed host key, a changed
# certificate) above its progress window on openbox, which honours "always
# on top", at 1024x600 and at 200 % on 1920x1080: the run test of
# tests/desktop saves the screen with each question (CTest starts the
# loopback servers).
cmake --build "$build" --target test_desktop FTPFennoxer --parallel 3
shot_questions() {
  local pictures
  pictures="$(mktemp -d)"
  FENNOXER_STACKING_SHOTS="$pictures" FENNOXER_XVFB_SCREEN="$1x24" QT_SCALE_FACTOR="$2" \
    ctest --test-dir "$build" -R '^QuestionsInView\.' --output-on-failure
  for picture in "$pictures"/*.png; do
    mv "$picture" "$out/run-$(basename "$picture" .png)-$3.png"
  done
  rm -rf "$pictures"
}
shot_questions 1024x600 1 1024x600
shot_questions 1920x1080 2 1920x1080-scale2
