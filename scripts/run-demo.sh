#!/usr/bin/env bash
# Installs what is missing, builds everything and shows the chat control at
# work: a private ngircd on a free loopback port, a companion client that
# joins the channel, greets, talks, changes the topic, pushes a small quiz
# and sends a private message, and the host program with the control
# connected to that server.
#
# With a display (DISPLAY or WAYLAND_DISPLAY) the window stays until it is
# closed.  Without one the same tour runs on a virtual display (xvfb), a
# screenshot of the window is written at each step, their paths are
# printed, and the script ends with 0.  Either way the server stops with
# the script.
#
#   ORV_BUILD_DIR   build folder (default: build)
#   ORV_DEMO_SHOTS  where the screenshots go (default: demo-shots)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${ORV_BUILD_DIR:-build}
shots=${ORV_DEMO_SHOTS:-$root/demo-shots}

bash scripts/install-deps.sh
bash scripts/build.sh "$build"

work=$(mktemp -d)
companion_pid=""
server_pid=""
cleanup() {
  if [ -n "$companion_pid" ]; then
    kill "$companion_pid" 2>/dev/null || true
    wait "$companion_pid" 2>/dev/null || true
  fi
  # The companion takes its server along; this is for when it could not.
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkfifo "$work/steps"
"$build/apps/orvchat_host/orvchat_companion" --serve --channel '#orvchat' --guest visitor >"$work/steps" &
companion_pid=$!
exec 3<"$work/steps"
read -r _ port <&3
read -r _ server_pid <&3

host=("$build/apps/orvchat_host/orvchat_host" --server 127.0.0.1 --port "$port" --nickname visitor
  --channel '#orvchat')
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "ORVChat: server on 127.0.0.1:$port, the companion is 'guide'; close the window to stop."
  cat <&3 >/dev/null &
  "${host[@]}"
else
  rm -rf "$shots"
  mkdir -p "$shots"
  echo "ORVChat: no display, so the tour runs on a virtual one; screenshots go to $shots"
  timeout --kill-after=5 180 xvfb-run -a -s "-screen 0 1024x768x24" "${host[@]}" --tour "$shots" <&3
fi
