#!/usr/bin/env bash
# Builds and runs every benchmark; each prints its figure beside its baseline.
# Not part of the test command: figures depend on the machine.
# bench/update (update_digest_bench, update_download_bench, update_resume_bench,
# update_client_update_bench) compares with md5sum, unzip and
# curl, and needs about 1 GiB free in TMPDIR for its 64 and 256 MiB files.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
for exe in $(find build/bench -type f -executable -name '*bench' | sort); do
  echo "== $exe"
  "$exe" "$@"
done
