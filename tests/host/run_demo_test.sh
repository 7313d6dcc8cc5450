#!/usr/bin/env bash
# The README's run command without a display: it has to exit with 0, leave
# a screenshot of every step of the tour (and print its path), and leave no
# server running.
#   run_demo_test.sh BUILD_DIR SHOTS_DIR
set -euo pipefail
build=$1
shots=$2
root=$(cd "$(dirname "$0")/../.." && pwd)

status=0
output=$(env -u DISPLAY -u WAYLAND_DISPLAY ORV_BUILD_DIR="$build" ORV_DEMO_SHOTS="$shots" \
  bash "$root/scripts/run-demo.sh" 2>&1) || status=$?
echo "$output" | grep -v '^\[' | tail -20
if [ "$status" -ne 0 ]; then
  echo "FAILED: run-demo.sh exited with $status"
  exit 1
fi

for step in joined greet talk topic quiz private; do
  shot=$(find "$shots" -name "*-$step.png" -print -quit)
  if [ -z "$shot" ] || ! grep -q "screenshot: .*-$step.png" <<<"$output"; then
    echo "FAILED: no screenshot of the step '$step'"
    exit 1
  fi
  # A picture of the whole window, not an empty or tiny file.
  python3 - "$shot" <<'PY'
import struct, sys
with open(sys.argv[1], "rb") as f:
    head = f.read(24)
assert head[:8] == b"\x89PNG\r\n\x1a\n", sys.argv[1] + " is no PNG"
width, height = struct.unpack(">II", head[16:24])
assert width >= 600 and height >= 400, f"{sys.argv[1]} is only {width}x{height}"
PY
done

if pgrep -f "orvchat-demo-" >/dev/null; then
  echo "FAILED: a demonstration server is still running"
  exit 1
fi
echo "run-demo.sh exited with 0, took a screenshot of every step and left no server running"
