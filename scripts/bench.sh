#!/usr/bin/env bash
# Builds and runs every benchmark; each prints its figure beside its baseline.
# Not part of the test command: figures depend on the machine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
for exe in $(find build/bench -type f -executable -name '*bench' | sort); do
  echo "== $exe"
  "$exe" "$@"
done
