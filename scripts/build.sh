#!/bin/sh
# Builds into build/ (or into the folder given, with extra CMake arguments),
# with warnings as errors.
set -eu
cd "$(dirname "$0")/.."
dir=${1:-build}
[ $# -gt 0 ] && shift
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTANDEMARK_WERROR=ON "$@"
cmake --build "$dir" -j"$(nproc)"
