#!/usr/bin/env bash
# Sets up (packages, a Release build of the program alone) and starts Ordavel in the build folder, which holds
# the shipped schema.sql and traducao.ini; the first start there creates dados.db.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" "$here/build" ordavel
cd "$here/build"
exec ./ordavel
