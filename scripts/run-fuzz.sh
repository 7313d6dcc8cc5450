#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a while.
#
#   scripts/run-fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS per target (default 20); TARGETs by name (engine_lines,
# strip_colors, ...; default all that were built).  Two targets run at a
# time.  Each starts from a scratch copy of its seed corpus in
# tests/fuzz/corpus/, so the repository never gains files from a run.
# Environment:
#   ORV_FUZZ_BUILD  build folder (default: build-fuzz in the repository)
#   ORV_FUZZ_WORK   folder that keeps the grown corpora between runs
#                   (default: a temporary folder removed afterwards)
# Exits non-zero when any target found something, naming the reproducer;
# the last line reads "fuzz: N passed, M failed".
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-20}
[[ $seconds =~ ^[0-9]+$ ]] || { echo "usage: $0 [SECONDS] [TARGET...]" >&2; exit 2; }
shift || true
build=${ORV_FUZZ_BUILD:-$repo/build-fuzz}

# The longest input each target takes: enough for a burst of lines, a
# proxy's whole answer or a few typed lines, small enough to stay fast.
declare -A max_len=(
  [engine_lines]=4096 [ctcp_dcc]=2048 [strip_colors]=1024 [socks_reply]=1024 [line_layer]=4096
  [resolve_text]=512 [input_line]=1024 [quiz_commands]=2048 [display_text]=2048
)
all=(engine_lines strip_colors ctcp_dcc socks_reply line_layer resolve_text input_line quiz_commands display_text)

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORV_FUZZ=ON -DORV_BUILD_TESTS=OFF -DORV_BUILD_BENCH=OFF >/dev/null
ninja -C "$build" -j2 orv_fuzz_targets >/dev/null

targets=("$@")
if ((${#targets[@]} == 0)); then
  for t in "${all[@]}"; do
    [[ -x $build/tests/fuzz/fuzz_$t ]] && targets+=("$t")
  done
fi

if [[ -n ${ORV_FUZZ_WORK:-} ]]; then
  work=$ORV_FUZZ_WORK
  mkdir -p "$work"
else
  work=$(mktemp -d -t orv-fuzz.XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi

export LSAN_OPTIONS="suppressions=$repo/tests/fuzz/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# Runs one target; its verdict goes to $work/<target>.verdict.
run_target() {
  local t=$1 binary=$build/tests/fuzz/fuzz_$1
  local corpus=$work/corpus/$t artifacts=$work/artifacts/$t log=$work/$t.log
  if [[ ! -x $binary || -z ${max_len[$t]:-} ]]; then
    echo "fuzz: $t FAILED: no such target (built: ${all[*]})" >"$work/$t.verdict"
    return
  fi
  mkdir -p "$artifacts" "$work/corpus"
  [[ -d $corpus ]] || cp -r "$repo/tests/fuzz/corpus/$t" "$corpus"
  local status=0 started=$SECONDS
  "$binary" "$corpus" -max_total_time="$seconds" -max_len="${max_len[$t]}" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 >"$log" 2>&1 || status=$?
  local runs elapsed=$((SECONDS - started))
  runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -1)
  local found
  found=$(find "$artifacts" -type f | head -1)
  if ((status == 0)) && [[ -z $found ]]; then
    echo "fuzz: $t passed (${runs:-0} runs in $elapsed s)" >"$work/$t.verdict"
  else
    echo "fuzz: $t FAILED (exit $status after $elapsed s): reproducer ${found:-none}, log $log" >"$work/$t.verdict"
  fi
}

running=0
for t in "${targets[@]}"; do
  if ((running == 2)); then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$t" &
  running=$((running + 1))
done
wait || true

passed=0 failed=0
for t in "${targets[@]}"; do
  verdict=$(cat "$work/$t.verdict" 2>/dev/null || echo "fuzz: $t FAILED: no verdict")
  echo "$verdict"
  if [[ $verdict == *" passed "* ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    grep -E "ERROR|SUMMARY|fuzz finding|runtime error" "$work/$t.log" 2>/dev/null | head -5 || true
  fi
done
if ((failed > 0)) && [[ -z ${ORV_FUZZ_WORK:-} ]]; then
  # Keep what a failure left for whoever looks at it.
  trap - EXIT
  echo "fuzz: artifacts and logs kept in $work"
fi
echo "fuzz: $passed passed, $failed failed"
((failed == 0))
