#!/usr/bin/env bash
# Installs the Debian packages Ordavel needs (only those missing) and builds it in Release.
# Usage: scripts/setup.sh [build-dir] [target...]     (default: build, every target)
# With ORDAVEL_TESTS=1 it also installs what the tests use.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
shift || true

pkgs=(g++ libc6-dev cmake ninja-build pkg-config qt6-base-dev qt6-base-private-dev qt6-translations-l10n
      libsqlite3-dev libzip-dev zlib1g-dev libsodium-dev libzint-dev libpq-dev libasound2-dev fonts-dejavu-core)
if [ "${ORDAVEL_TESTS:-0}" = 1 ]; then
    pkgs+=(poppler-utils zbar-tools postgresql python3-openpyxl)
fi
missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Instalando: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
