#!/usr/bin/env bash
# Sets up (packages, Release build) and runs every test with CTest on the offscreen platform.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
ORDAVEL_TESTS=1 "$here/scripts/setup.sh" "$here/build"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$here/build" --output-on-failure -j"$(nproc)"
