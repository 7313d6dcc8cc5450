#!/usr/bin/env bash
# Builds the consumer project against an installed prefix, with CMake's
# find_package and with pkg-config, and runs both programs.
#   consumer_test.sh PREFIX BUILD_DIR [EXTRA_CXX_FLAGS]
set -euo pipefail
prefix=$1
build=$2
flags=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
libdir=$(dirname "$(find "$prefix" -name 'liborvchat.so' -print -quit)")

export PKG_CONFIG_PATH="$libdir/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}"
pkg-config --exists orvchat
echo "pkg-config: $(pkg-config --cflags --libs orvchat)"

rm -rf "$build"
cmake -S "$here/consumer" -B "$build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_BUILD_TYPE=Debug >/dev/null
ninja -C "$build" -j2 >/dev/null
for program in consumer_cmake consumer_pkgconfig; do
  LD_LIBRARY_PATH="$libdir" QT_QPA_PLATFORM=offscreen "$build/$program"
done
