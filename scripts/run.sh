#!/usr/bin/env bash
# Sets up (packages, Release build) and starts Ordavel in the build folder, which holds
# the shipped schema.sql and traducao.ini; the first start there creates dados.db.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" "$here/build"
cd "$here/build"
exec ./ordavel
