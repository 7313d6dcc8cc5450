#!/usr/bin/env bash
# Configures and builds one tree:
#   scripts/build.sh DIR [cmake options...] [-- targets...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
options=()
while (($#)) && [ "$1" != "--" ]; do
  options+=("$1")
  shift
done
(($#)) && shift
cmake -S "$root" -B "$dir" -G Ninja "${options[@]}" >/dev/null
ninja -C "$dir" "$@"
