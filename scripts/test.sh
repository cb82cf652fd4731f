#!/bin/sh
# Installs, builds and runs every test: a check that the portable sources
# compile for Windows, the normal build, its Debian package
# (installed, tried and purged again), the fuzz targets for a bounded time,
# then the AddressSanitizer + UndefinedBehaviorSanitizer build, and the
# ThreadSanitizer build of the tests whose code runs on several threads.
# FUZZ_SECONDS sets the time of each fuzz target (default 60).
set -eu
cd "$(dirname "$0")/.."

# ctest counts a test program whose cases were skipped as passed: name every
# skipped case with its reason, so none is mistaken for a pass (the sanitizer
# build runs the same cases).
report_skips() {
  grep -h -A1 ': Skipped$' "$1/Testing/Temporary/LastTest.log" | sed 's/^/skipped: /' || true
}

./scripts/install-deps.sh test
./scripts/check-format.sh
./scripts/portable-check.sh
# The benchmark helpers are built too, so that they keep up with the code.
./scripts/build.sh build -DTANDEMARK_TESTS=ON -DTANDEMARK_BENCH=ON
(cd build && ctest --output-on-failure -j2)
report_skips build
./scripts/package-check.sh build
./scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
./scripts/build.sh build-asan -DTANDEMARK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j2)

# ThreadSanitizer: copies alongside and listings ahead on FUSE drives, runs
# under concurrent changes, batch runs and their stop, runs against a server
# that lies, the log, and the window's worker threads. Only these programs are built, in one Ninja build
# so that both cores compile. Any report, also from a tandemark the tests
# start, fails the command; tests/tsan.supp says what of the libraries that
# are not built with ThreadSanitizer goes unchecked, and why.
tsan_tests="real_destinations_test mounted_fs_test racing_test source_changes_test
  sync_run_test sync_folder_test batch_mode_test batch_stop_test batch_watch_test activity_log_test
  folder1_thread_test folder1_run_test folder1_timer_test folder1_change_test form_run_view_test
  session_end_test folder1_sftp_test run_thread_test sftp_root_test hostile_server_test"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTANDEMARK_WERROR=ON \
  -DTANDEMARK_SANITIZE_THREAD=ON
cmake --build build-tsan -j"$(nproc)" --target tandemark $tsan_tests
tsan_reports="$PWD/build-tsan/tsan-report"
tsan_options="halt_on_error=1 second_deadlock_stack=1 log_path=$tsan_reports"
tsan_options="$tsan_options suppressions=$PWD/tests/tsan.supp"
rm -f "$tsan_reports".*
tsan_status=0
# Without address randomisation where the kernel allows it: a wider one than
# ThreadSanitizer expects can place the program where its shadow memory goes.
fixed_addresses="setarch $(uname -m) -R"
$fixed_addresses true 2>/dev/null || fixed_addresses=
(cd build-tsan && TSAN_OPTIONS="$tsan_options" $fixed_addresses \
  ctest --output-on-failure -j2 -R "^($(echo $tsan_tests | tr ' ' '|'))\$") || tsan_status=$?
if ls "$tsan_reports".* >/dev/null 2>&1; then
  cat "$tsan_reports".*
  exit 1
fi
exit "$tsan_status"
