#!/usr/bin/env bash
# Builds and runs the benchmarks; each prints its own figures.
#   scripts/run-bench.sh                             every benchmark
#   scripts/run-bench.sh irc_burst line_receive      only these (folders of bench/)
#   scripts/run-bench.sh irc_burst -- --rounds 5     options after -- go to each one run
#   scripts/run-bench.sh soak -- --seconds 600       the engine's soak run for ten minutes
#                                                    (alone it runs 20 s at 50,000 lines/s)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

names=()
while (($#)) && [ "$1" != "--" ]; do
  names+=("$1")
  shift
done
(($#)) && shift

bash scripts/install-deps.sh
bash scripts/build.sh build-bench -DORV_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
for b in build-bench/bench/*/bench_*; do
  [ -x "$b" ] || continue
  folder=$(basename "$(dirname "$b")")
  if ((${#names[@]})) && [[ " ${names[*]} " != *" $folder "* ]]; then
    continue
  fi
  echo "== $(basename "$b")"
  "$b" "$@"
done
