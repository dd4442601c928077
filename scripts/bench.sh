#!/usr/bin/env bash
# Builds and runs the benchmarks (bench/<name>.cpp → bench_<name>), each of
# which starts its loopback servers, compares our code with peer tools in one
# run and prints the figures and ratios. Usage: scripts/bench.sh [name ...]
# (default: all). Needs root for the test servers' user, like the tests.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FENNOXER_BUILD_DIR:-$here/build}"
names=("$@")
if [ "${#names[@]}" -eq 0 ]; then
  for src in "$here"/bench/*.cpp; do
    names+=("$(basename "$src" .cpp)")
  done
fi
targets=()
for n in "${names[@]}"; do
  targets+=("bench_$n")
done
cmake --build "$build" --target "${targets[@]}" --parallel
for n in "${names[@]}"; do
  echo "== bench_$n"
  "$build/bench/bench_$n"
done
