#!/usr/bin/env bash
# Builds the program with AddressSanitizer and UndefinedBehaviorSanitizer
# (CMake option FENNOXER_SANITIZE, a Debug tree of its own) and runs whole
# scheduled publishes with it: the built program copied into a fresh program
# folder, started offscreen with "run once and end", uploading an FTP and an
# SFTP site to the loopback servers (and a dial-up project through the
# scripted pppd), then ending by itself. Any report of a sanitizer, in the
# program or in the test driving it, fails the run. Not part of CTest: the
# sanitizer build takes much longer than the normal one.
#
# Usage: scripts/sanitize.sh [build folder]     (default: build-asan)
# FENNOXER_JOBS sets the build's parallel jobs (default: all cores).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build-asan}"
jobs="${FENNOXER_JOBS:-$(nproc)}"

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFENNOXER_SANITIZE=ON -DFENNOXER_BENCH=OFF \
  "${launcher[@]}"
cmake --build "$build" --parallel "$jobs" --target FTPFennoxer test_scheduler

# A finding ends the process with exit code 86, which no test expects; the
# leak check runs at every process end (no suppressions: Qt, fontconfig and
# libssh keep what they hold reachable until the end).
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:exitcode=86"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=86"

log="$build/sanitize-run.log"
set +e
(cd "$build" && ctest -V -R '^PlanerProgram\.') >"$log" 2>&1
status=$?
set -e
grep -E '^\s*[0-9]+/[0-9]+ Test|tests passed' "$log" || true
if grep -qE 'runtime error:|ERROR: (Address|Leak)Sanitizer|SUMMARY: (Address|UndefinedBehavior|Leak)Sanitizer' "$log"; then
  echo "sanitize.sh: a sanitizer reported a fault; the whole output is in $log" >&2
  grep -nE -A12 'runtime error:|ERROR: (Address|Leak)Sanitizer' "$log" | head -80 >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "sanitize.sh: the scheduled publish failed; the whole output is in $log" >&2
  exit 1
fi
if grep -qE 'Skipped|SKIPPED' "$log"; then
  echo "sanitize.sh: a test was skipped (servers not started?); see $log" >&2
  exit 1
fi
echo "sanitize.sh: whole scheduled publishes ran and ended without a sanitizer report"
