#!/usr/bin/env bash
# Builds the project and runs the launcher inside the staged demo client bundle
# (build/ZEVO.app). The demo client is the stand-in client, so the launcher starts
# it, links with it and keeps the heartbeat going. Ends on Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)"

app="$PWD/build/ZEVO.app"
export ZEVO_APP_DIRS="$PWD/build${ZEVO_APP_DIRS:+:$ZEVO_APP_DIRS}"
exec "$app/Contents/Library/LoginItems/ZEVOLauncher.app/Contents/MacOS/ZEVOLauncher" "$@"
