#!/bin/sh
# Compiles every source of the engine, the settings, the log and batch mode,
# except the Linux folders, with Debian's MinGW-w64 compiler for Windows: the
# portable part must stay portable, so that a Windows build adds folders and
# edits no caller. Only syntax and types are checked; libssh's headers come
# from the Linux package, as nothing else of that system may.
set -eu
cd "$(dirname "$0")/.."
compiler=x86_64-w64-mingw32-g++-posix
headers=$(mktemp -d)
trap 'rm -rf "$headers"' EXIT
ln -s /usr/include/libssh "$headers/libssh"
status=0
for source in $(git ls-files 'engine/*.cpp' 'settings/*.cpp' 'log/*.cpp' 'main/*.cpp' |
  grep -v '^engine/fs/local/'); do
  $compiler -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I. -isystem "$headers" \
    -DTANDEMARK_WINDOW_MODULE_FROM_BIN='""' -DTANDEMARK_VERSION='""' "$source" || {
    echo "not portable: $source" >&2
    status=1
  }
done
exit $status
