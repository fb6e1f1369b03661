#!/usr/bin/env bash
# Builds everything and runs the whole test suite: a plain build, the same suite
# under AddressSanitizer + UndefinedBehaviorSanitizer, and the plug-in's threaded
# tests under ThreadSanitizer. Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen   # Qt-backed tests need no display
export ZEVO_UI=headless

echo "== plain build"
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DZEVO_SANITIZE=address -DZEVO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j"$jobs")

echo "== ThreadSanitizer (threaded plug-in tests)"
cmake -S . -B build-tsan -G Ninja -DZEVO_SANITIZE=thread -DZEVO_ONLY_WEBCAM=ON -DZEVO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-tsan -j"$jobs"
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j"$jobs" -L threaded)
