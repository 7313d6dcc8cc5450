#!/usr/bin/env bash
# Installs what is missing, builds, and runs the IRC engine's console
# program.  Without arguments it starts a private ngircd on loopback,
# registers with it and joins #orvchat, printing every engine event; each
# line typed on standard input goes to the server as it stands.  With its
# input at an end (for example </dev/null) it stops two seconds after the
# join.  Arguments go to the program: [options] [SERVER [NICKNAME [PORT
# [CHANNEL]]]], see --help.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
bash scripts/build.sh build -- ambrel_console
exec build/apps/ambrel_console/ambrel_console "$@"
