#!/usr/bin/env bash
# Builds the daemon and runs it on the simulated board with the example
# configuration and a short script of button presses, then says in words
# what happened and what to try next. Installs only what that needs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" --quiet build boardsim
build=${TAVRIN_BUILD_DIR:-$top/build}
log=$build.demo.log
mkdir -p "$build"
# step WHAT COMMAND...: quiet, unless it fails.
step() {
  local what=$1
  shift
  "$@" >"$log" 2>&1 || {
    cat "$log" >&2
    echo "demo: $what failed" >&2
    exit 1
  }
}
echo "Building the daemon and the simulated board in $build ..."
step configure cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The runner brings the daemon and the preloaded library with it.
step build cmake --build "$build" -j "$(nproc)" --target tavrin-boardsim
rm -f "$log"
runner=$build/boardsim/tavrin-boardsim
config=$top/examples/tavrin_gpio_mapping.conf
script=$top/examples/demo.script
"$runner" --account --config "$config" "$script"

# Paths as the reader may type them from where the demo was started.
here() { case $1 in "$PWD"/*) echo "${1#"$PWD"/}" ;; *) echo "$1" ;; esac; }
cat <<EOS
== what to try next ==
Above: the daemon's trace, the key events by code, its exit status, and in
words which buttons the script pressed and what came out of each.

- Your own configuration: copy $(here "$config"),
  change the mappings (README.md, "The configuration file"), and check it:
    $(here "$build")/tavrin_gpio_management --check my.conf
  then run it on the simulated board with the same presses:
    $(here "$runner") --account --config my.conf $(here "$script")
- Your own script: one command a line (press 6, release 6, advance 2000, ...;
  $(here "$runner") --help lists them all), in a file or typed
  on standard input with "-" in place of the script's name.
EOS
