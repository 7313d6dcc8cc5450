#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main program.  Without
# arguments it talks to a server it starts itself on loopback; with HOST PORT
# [TEXT...] it connects there instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
bash scripts/build.sh build -- wsocket_demo
exec build/apps/wsocket_demo/wsocket_demo "$@"
