#!/bin/sh
# Installs what building and running needs (not the test tools), builds
# without the tests and starts the window.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh build -DTANDEMARK_TESTS=OFF
exec ./build/main/tandemark "$@"
