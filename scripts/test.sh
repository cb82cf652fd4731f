#!/bin/sh
# Installs, builds and runs every test: the normal build, the fuzz targets
# for a bounded time, then the AddressSanitizer + UndefinedBehaviorSanitizer
# build. FUZZ_SECONDS sets the time of each fuzz target (default 60).
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/check-format.sh
./scripts/build.sh build
(cd build && ctest --output-on-failure -j2)
./scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
./scripts/build.sh build-asan -DTANDEMARK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j2)
