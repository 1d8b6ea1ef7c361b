#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the
# plain build's test suite; the same suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang); and every fuzz target over its seed
# corpus and a bounded number of further inputs.
# ORVANE_JOBS sets the parallel build and test jobs (default: all cores);
# ORVANE_FUZZ_RUNS the further inputs per fuzz target (default 20000).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${ORVANE_JOBS:-$(nproc)}"
fuzz_runs="${ORVANE_FUZZ_RUNS:-20000}"

bash scripts/install-deps.sh

echo "== build and tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$jobs"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$jobs" --timeout 300)

echo "== sanitizer build and tests"
# clang 16: the sanitizers and libFuzzer, and the C++20 library features the
# tests use (clang 14 lacks std::source_location).
CC=clang-16 CXX=clang++-16 cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_FUZZ=ON
cmake --build build-sanitize --parallel "$jobs"
# Memory errors, undefined behaviour and leaks end a test (a leak in the real
# program, which tests start, ends that program with an error). What a
# library keeps to the end of a process on its own account is not the
# station's: scripts/lsan.supp names each such entry and why.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Reports name files and lines.
export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-/usr/lib/llvm-16/bin/llvm-symbolizer}"
(cd build-sanitize && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$jobs" --timeout 600)

echo "== fuzz targets"
findings="build-sanitize/fuzz-findings"
mkdir -p "$findings"
failed=0
for corpus in fuzz/corpus/*/; do
  name="$(basename "$corpus")"
  target="build-sanitize/fuzz/fuzz_$name"
  work="$(mktemp -d)"
  # New inputs go to the scratch folder; the seed corpus stays as it is.
  if ASAN_OPTIONS=detect_leaks=1 "$target" -runs="$fuzz_runs" -max_len=4096 -timeout=25 -print_final_stats=0 \
       -artifact_prefix="$findings/$name-" "$work" "$corpus" > "$findings/$name.log" 2>&1; then
    echo "fuzz_$name: $(grep -E '^#[0-9]+.*DONE' "$findings/$name.log" | tail -1)"
  else
    echo "fuzz_$name FAILED (input and report in $findings/)"
    tail -40 "$findings/$name.log"
    failed=1
  fi
  rm -rf "$work"
done
for target in build-sanitize/fuzz/fuzz_*; do
  [ -x "$target" ] && [ -f "$target" ] || continue
  name="$(basename "$target")"
  [ -d "fuzz/corpus/${name#fuzz_}" ] || { echo "$name has no seed corpus in fuzz/corpus/"; failed=1; }
done
exit "$failed"
