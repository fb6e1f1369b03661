#!/usr/bin/env bash
# Builds everything and runs the whole test suite: a plain build, the same suite
# under AddressSanitizer + UndefinedBehaviorSanitizer, and the plug-in's threaded
# tests under ThreadSanitizer, then every fuzz target for a bounded time. Installs
# what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
passed=0
failed=0
# Runs ctest in the build directory $1 with the rest as its arguments, and adds
# its counts to the totals printed at the end.
run_ctest() {
  local dir=$1
  shift
  local log
  log=$(mktemp)
  local status=0
  (cd "$dir" && ctest --output-on-failure -j"$jobs" "$@") 2>&1 | tee "$log" || status=$?
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
  rm -f "$log"
  if [[ -n "$line" ]]; then
    local f t
    f=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    t=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + t - f))
    failed=$((failed + f))
  fi
  return "$status"
}
export QT_QPA_PLATFORM=offscreen   # Qt-backed tests need no display
export ZEVO_UI=headless

echo "== plain build"
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$jobs"
run_ctest build

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DZEVO_SANITIZE=address -DZEVO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest build-asan

echo "== ThreadSanitizer (threaded plug-in tests)"
cmake -S . -B build-tsan -G Ninja -DZEVO_SANITIZE=thread -DZEVO_ONLY_WEBCAM=ON -DZEVO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-tsan -j"$jobs"
TSAN_OPTIONS=halt_on_error=1 run_ctest build-tsan -L threaded

echo "== fuzz (bounded)"
# Every fuzz target of the tree (an executable named "*_fuzzer" in fuzz/, webcam/ or
# anywhere else; fuzz/CMakeLists.txt lists them in build-fuzz/fuzz_targets.txt as
# "name<TAB>executable<TAB>seed corpus") is built with clang and run for about 30
# seconds on a copy of its seed corpus. A crash, a sanitizer report, a leak or an
# input that takes over 10 seconds fails the script; the input that did it is kept
# in build-fuzz/fuzz-artifacts/<name>/ beside the fuzzer's output (fuzz.log).
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DZEVO_FUZZ=ON -DZEVO_BUILD_BENCHMARKS=OFF >/dev/null
mapfile -t fuzzers < <(cut -f1 build-fuzz/fuzz_targets.txt)
if ((${#fuzzers[@]} == 0)); then
  echo "no fuzz targets"
else
  cmake --build build-fuzz -j"$jobs" --target "${fuzzers[@]}"
fi
fuzz_failed=()
while IFS=$'\t' read -r name exe corpus; do
  artifacts="build-fuzz/fuzz-artifacts/$name"
  rm -rf "$artifacts" && mkdir -p "$artifacts"
  work=$(mktemp -d "${TMPDIR:-/tmp}/zevo-fuzz-$name.XXXXXX")
  if [[ -d "$corpus" ]]; then cp -R "$corpus/." "$work/"; else echo "$name: no seed corpus at $corpus"; fi
  if "$exe" -max_total_time=30 -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$work" >"$artifacts/fuzz.log" 2>&1; then
    echo "$name: no crash ($(grep -E '^stat::number_of_executed_units' "$artifacts/fuzz.log" | awk '{print $2}') runs)"
    passed=$((passed + 1))
  else
    echo "$name: FAILED, see $artifacts/"
    tail -n 40 "$artifacts/fuzz.log"
    fuzz_failed+=("$name")
    failed=$((failed + 1))
  fi
  rm -rf "$work"
done < build-fuzz/fuzz_targets.txt
# Every ctest case of the three builds and every fuzz target, in one line.
if ((${#fuzz_failed[@]})); then
  echo "fuzz targets that failed: ${fuzz_failed[*]}"
  echo "Totals: $passed passed, $failed failed"
  exit 1
fi
echo "Totals: $passed passed, $failed failed"
