#!/usr/bin/env bash
# Installs what is missing, builds the project twice (plain, and with
# AddressSanitizer + UndefinedBehaviorSanitizer) and runs every test in both,
# then gives each fuzz target a short run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh

jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== plain build"
bash scripts/build.sh build -DORV_BUILD_TESTS=ON
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== sanitizer build"
bash scripts/build.sh build-asan -DORV_SANITIZE=ON -DORV_BUILD_TESTS=ON -DORV_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== fuzz smoke"
bash scripts/run-fuzz.sh 20
