#!/bin/sh
# Installs what building and running needs (not the test tools) when some of
# it is missing, builds what changed and starts the window. Without
# --settings the window keeps its settings file, log and Saved_files/ where
# the installed program keeps them, in ~/.config/tandemark/, so profiles
# outlive the build folder and carry over to the package.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
# Configured once; later builds reconfigure themselves when CMake files change.
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTANDEMARK_WERROR=ON -DTANDEMARK_TESTS=OFF
fi
cmake --build build -j"$(nproc)" --target tandemark tandemark-window
for arg in "$@"; do
  [ "$arg" != --settings ] || exec ./build/main/tandemark "$@"
done
case "${XDG_CONFIG_HOME:-}" in
  /*) config=$XDG_CONFIG_HOME/tandemark ;;
  *) config=$HOME/.config/tandemark ;;
esac
# Private, as the program makes it.
[ -d "$config" ] || mkdir -p -m 700 "$config"
exec ./build/main/tandemark --settings "$config/tandemark.dat" "$@"
