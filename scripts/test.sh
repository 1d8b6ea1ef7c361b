#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the
# plain build's test suite; the same suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang); and every fuzz target over its seed
# corpus and a bounded number of further inputs, short ones and long ones.
# ORVANE_JOBS sets the parallel build and test jobs (default: all cores);
# ORVANE_FUZZ_RUNS the further inputs per fuzz target (default 20000);
# ORVANE_FUZZ_LONG_RATIO how many times the time of a target's seeds made a
# quarter as long its seeds made 1 MiB long may take (default 8);
# ORVANE_FUZZ_LONG_RUNS the inputs of up to 1 MiB mutated from those (default
# 100), ORVANE_FUZZ_LONG_BOUND the seconds they may take (default 600): see
# scripts/fuzz.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${ORVANE_JOBS:-$(nproc)}"

bash scripts/install-deps.sh

# ctest starts the tests that took longest first, from the times of its
# last run in that build; a new build has none, and a long test started
# near the end makes the whole run wait for it alone. Until a build has
# times of its own, the times of a run here (the tests over a few seconds,
# scripts/test-costs/) stand in.
known_test_times() {
  local times="$1/Testing/Temporary/CTestCostData.txt"
  [ -s "$times" ] && return
  mkdir -p "$(dirname "$times")"
  cp "scripts/test-costs/$2.txt" "$times"
}

echo "== build and tests (at ${SECONDS} s)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_WARNINGS_AS_ERRORS=ON
cmake --build build --parallel "$jobs"
known_test_times build plain
# The plain tests mostly wait (on their stations, sockets and timers): one
# per core kept about half the processors busy. The sanitizer build takes
# what they leave, at the lowest priority, so the tests run much as they
# would alone; their report follows once both are done.
plain_log="$PWD/build/plain-tests.log"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$jobs" --timeout 300) \
  > "$plain_log" 2>&1 &
plain=$!

echo "== sanitizer build, beside the plain tests (at ${SECONDS} s)"
# clang 16: the sanitizers and libFuzzer, and the C++20 library features the
# tests use (clang 14 lacks std::source_location).
built=0
CC=clang-16 CXX=clang++-16 cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_FUZZ=ON -DORVANE_WARNINGS_AS_ERRORS=ON &&
  nice -n 19 cmake --build build-sanitize --parallel "$jobs" || built=$?
tested=0
wait "$plain" || tested=$?
echo "== the plain tests' report (at ${SECONDS} s)"
cat "$plain_log"
[ "$tested" -eq 0 ] || exit "$tested"
[ "$built" -eq 0 ] || exit "$built"

echo "== sanitizer tests (at ${SECONDS} s)"
known_test_times build-sanitize sanitize
# Memory errors, undefined behaviour and leaks end a test (a leak in the real
# program, which tests start, ends that program with an error). What a
# library keeps to the end of a process on its own account is not the
# station's: scripts/lsan.supp names each such entry and why.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Reports name files and lines.
export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-/usr/lib/llvm-16/bin/llvm-symbolizer}"
# Every program of this run (the tests and the stations they start) reports
# each turn of its event loop held past 50 ms with what ran; the list below
# shows what was reported. It fails nothing: everything runs slower here.
holds="$PWD/build-sanitize/holds.log"
rm -f "$holds"
# The fuzz targets come after these tests, not beside them: the sanitizer
# tests keep the processors busy (most of a short test's time is its
# instrumented program starting and ending), and a set of them took 39 %
# longer with the fuzz targets running at the lowest priority beside it.
# The tests whose subject is what a volume costs run in the plain build only
# (scripts/volume-tests.txt says which and why).
volume=$(sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' scripts/volume-tests.txt | paste -sd'|')
named=$(printf '%s\n' "$volume" | tr '|' '\n' | wc -l)
# A test of a table's row is known to ctest by its name and the row's value
# after it ("  # GetParam() = ..."): the name matches either way.
volume_regex="^($volume)(  # GetParam\(\) = .*)?\$"
found=$(cd build-sanitize && ctest -N --tests-regex "$volume_regex" | sed -n 's/^Total Tests: //p')
if [ "$found" != "$named" ]; then
  echo "scripts/volume-tests.txt names $named tests, ctest knows $found of them: a name is out of date" >&2
  exit 1
fi
sanitize_tested=0
(cd build-sanitize && ORVANE_HOLD_WATCH="${ORVANE_HOLD_WATCH:-50}" ORVANE_HOLD_WATCH_LOG="$holds" \
   QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$jobs" --timeout 600 \
   --exclude-regex "$volume_regex") || sanitize_tested=$?

echo "== holds of the event loop reported in the sanitizer run (at ${SECONDS} s)"
if [ -s "$holds" ]; then
  # sed reads to the end (head would not): an early close would end the
  # sort before it with SIGPIPE, and with pipefail the whole run.
  echo "$(wc -l < "$holds") holds; by what ran (a hold may name several):"
  sed -E 's/^[^ ]+ held [0-9]+ ms, [0-9]+ ms on the processor, [0-9]+ ms in file calls, [0-9]+ ms waiting[^:]*: //;
          s/ \([0-9]+\)//g; s/, /\n/g' "$holds" |
    sort | uniq -c | sort -rn | sed -n 1,40p
  # A hold with much processor time is work that held the loop; one with
  # much time in file calls is the program waiting on its disk; one with
  # little of either is the loaded machine (the program got no processor).
  echo "the longest:"
  sort -t' ' -k3,3nr "$holds" | sed -n 1,10p
  echo "the longest on the processor:"
  sort -t' ' -k5,5nr "$holds" | sed -n 1,10p
  echo "the longest in file calls:"
  sort -t' ' -k10,10nr "$holds" | sed -n 1,10p
else
  echo "none"
fi

echo "== fuzz targets (at ${SECONDS} s)"
failed=0
bash scripts/fuzz.sh || failed=1
echo "== done (at ${SECONDS} s)"
[ "$sanitize_tested" -eq 0 ] || exit "$sanitize_tested"
exit "$failed"
