#!/usr/bin/env bash
# Builds the daemon and runs it on the simulated board with the example
# configuration and a short script of button presses.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
build=${TAVRIN_BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The runner brings the daemon and the preloaded library with it.
cmake --build "$build" -j "$(nproc)" --target tavrin-boardsim >/dev/null
exec "$build/boardsim/tavrin-boardsim" --config "$top/examples/tavrin_gpio_mapping.conf" "$top/examples/demo.script"
