#!/usr/bin/env bash
# Sets up, builds and runs every test: unit and end-to-end tests on the
# normal build, then all of them again on the address- and
# undefined-behaviour-sanitizer build.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup-deps.sh"

jobs=$(nproc)
status=0
"$here/scripts/build.sh" "$here/build"
ctest --test-dir "$here/build" -j"$jobs" --output-on-failure || status=1

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$here/scripts/build.sh" "$here/build-asan" -DQZ_SANITIZE=ON
ctest --test-dir "$here/build-asan" -j"$jobs" --output-on-failure || status=1
exit $status
