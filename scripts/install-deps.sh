#!/usr/bin/env bash
# Installs what building and testing need, on Debian 12, as root.  Only
# missing packages are fetched, so a second run costs nothing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config libgtest-dev   # toolchain and test framework
  microsocks dante-server                         # real SOCKS proxies for the tests
  procps                                          # ps/pkill for stray test servers
  libircclient-dev libcommuni-dev qtbase5-dev     # comparison clients of the IRC burst benchmark
  ngircd irssi                                    # real IRC server and client for the engine tests and the demo
  qt6-base-dev xvfb xauth fonts-dejavu-core       # the chat views, their offscreen tests and the gallery
  python3 libx11-6 libxtst6                       # the scripting host's tests: ctypes, a foreign X window, XTest
  clang libclang-rt-14-dev                        # the fuzz targets (libFuzzer and the sanitizers)
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Server packages (the SOCKS proxy) would start system-wide services on
  # installation; the tests start their own on free loopback ports, so
  # services are kept from starting while we install.
  policy=/usr/sbin/policy-rc.d
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' > "$policy"
    chmod +x "$policy"
    trap 'rm -f "$policy"' EXIT
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
