#!/usr/bin/env bash
# Sets up, builds and runs every test: unit and end-to-end tests on the
# normal build, then all of them again on the address- and
# undefined-behaviour-sanitizer build.
#
# Both test builds carry line tables only (-g1), enough for the sanitizers'
# stack traces, and the sanitizer build leaves the benchmarks out, which
# keeps each tree at about 600-700 MB. With CI set, the normal tree is
# removed once its tests have run, so a small disk holds one tree at a
# time.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup-deps.sh"

jobs=$(nproc)
status=0
"$here/scripts/check-format.sh" || status=1
"$here/scripts/check-layers.py" || status=1
flags="-O2 -g1 -DNDEBUG"
common=(-DQZ_WERROR=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags")

"$here/scripts/build.sh" "$here/build" "${common[@]}"
ctest --test-dir "$here/build" -j"$jobs" --output-on-failure || status=1
if [ -n "${CI:-}" ]; then rm -rf "$here/build"; fi

# Leak checking is on: a leak found at exit fails the test. The few leaks
# made inside the libraries the server calls are named in tests/lsan.supp.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$here/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$here/scripts/build.sh" "$here/build-asan" -DQZ_SANITIZE=ON -DQZ_BENCH=OFF "${common[@]}"
ctest --test-dir "$here/build-asan" -j"$jobs" --output-on-failure || status=1
exit $status
