#!/usr/bin/env bash
# Checks that every C and C++ source of the project is laid out as
# .clang-format says; prints the places that are not and fails.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z '*.cc' '*.h' '*.c' | xargs -0 clang-format --dry-run --Werror
else
  find includes xserver tests tools bench \( -name '*.cc' -o -name '*.h' -o -name '*.c' \) -print0 |
    xargs -0 clang-format --dry-run --Werror
fi
