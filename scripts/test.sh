#!/bin/sh
# Installs, builds and runs every test: the normal build, its Debian package
# (installed, tried and purged again), the fuzz targets for a bounded time,
# then the AddressSanitizer + UndefinedBehaviorSanitizer build. FUZZ_SECONDS
# sets the time of each fuzz target (default 60).
set -eu
cd "$(dirname "$0")/.."

# ctest counts a test program whose cases were skipped as passed: name every
# skipped case with its reason, so none is mistaken for a pass (the sanitizer
# build runs the same cases).
report_skips() {
  grep -h -A1 ': Skipped$' "$1/Testing/Temporary/LastTest.log" | sed 's/^/skipped: /' || true
}

./scripts/install-deps.sh
./scripts/check-format.sh
./scripts/build.sh build
(cd build && ctest --output-on-failure -j2)
report_skips build
./scripts/package-check.sh build
./scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
./scripts/build.sh build-asan -DTANDEMARK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j2)
