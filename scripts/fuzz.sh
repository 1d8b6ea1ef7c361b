#!/usr/bin/env bash
# The fuzz targets, each over its seed corpus and further inputs:
#   bash scripts/fuzz.sh [--long] [fuzz/corpus/<target>/ ...]   (default: every target)
# Short inputs: each target over its seed corpus and ORVANE_FUZZ_RUNS further
# inputs of up to 4 KiB (default 20000), new ones mutated from those it finds.
# Long inputs (alone with --long): a cost that grows faster than the input,
# and faults only long inputs reach. The seeds of each target are made long:
# each seed repeated to 1 MiB, the most a port keeps of one record, and
# stretched to it at a few of its bytes (a record, field or text of that many
# characters); the same is made of a quarter of that length. Each set runs as
# it is, the short one, the long one, the short one again, each a run of its
# own timed on the clock: the two sets are alike but for their length, so a
# cost that grows with the input takes about four times as long on the long
# set, whatever the machine's load; one that grows with its square takes
# sixteen times. The slower of the two short runs counts; the target fails
# when the long set takes more than ORVANE_FUZZ_LONG_RATIO (default 8) times
# that, and its run is ended at twice that bound. (Inputs mutated from the
# seeds would not compare: what the fuzzer makes of them follows what each
# run finds, and one run came to twice as many records a byte as the other.)
# Then ORVANE_FUZZ_LONG_RUNS (default 100) inputs of up to 1 MiB mutated from
# the long set, for the faults they reach, within ORVANE_FUZZ_LONG_BOUND
# seconds (default 600).
# The targets' files (and their station's data folder) are on a memory file
# system where there is one, so a disk that other programs keep busy does
# not count. The runs of every target, short and long, share one pool of
# ORVANE_JOBS processes (default: all cores), the longest first (below), so
# that no core waits for the slowest target of a stage before the next
# stage; each run's time goes to build-sanitize/fuzz-findings/times.txt. Needs the sanitizer
# build (build-sanitize, ORVANE_FUZZ=ON); a target that fails leaves its input
# and report in build-sanitize/fuzz-findings/ (build-sanitize/fuzz/fuzz_<name>
# <input> replays it). Exits non-zero when one failed.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${ORVANE_JOBS:-$(nproc)}"
fuzz_runs="${ORVANE_FUZZ_RUNS:-20000}"
long_runs="${ORVANE_FUZZ_LONG_RUNS:-100}"
ratio="${ORVANE_FUZZ_LONG_RATIO:-8}"
long_bound="${ORVANE_FUZZ_LONG_BOUND:-600}"
long_len=1048576
short_len=$((long_len / 4))
# One input that takes this long is a hang at any load.
hang=600
findings="build-sanitize/fuzz-findings"
mkdir -p "$findings"
scratch_root="${TMPDIR:-/tmp}"
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_root=/dev/shm
kinds=(short long)
if [ "${1:-}" = --long ]; then kinds=(long); shift; fi
if [ "$#" -gt 0 ]; then corpora=("$@"); else corpora=(fuzz/corpus/*/); fi

# The seed $1 with its byte at offset $2 repeated until the seed is $4 long,
# into $3.
stretch() {
  local size byte
  size="$(stat -c %s "$1")"
  byte="$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')"
  { head -c "$2" "$1"
    head -c "$(($4 - size))" /dev/zero | tr '\0' "\\$(printf '%03o' "$byte")"
    tail -c "+$(($2 + 1))" "$1"; } > "$3"
}
# The inputs of length $3 made from the seeds of corpus $1, into folder $2.
make_inputs() {
  local seed base size part
  mkdir -p "$2"
  for seed in "$1"*; do
    [ -s "$seed" ] || continue
    base="$2/$(basename "$seed")"
    cp "$seed" "$base.repeated"
    while [ "$(stat -c %s "$base.repeated")" -lt "$3" ]; do
      cat "$base.repeated" "$base.repeated" > "$base.twice"
      mv "$base.twice" "$base.repeated"
    done
    truncate -s "$3" "$base.repeated"
    size="$(stat -c %s "$seed")"
    [ "$size" -lt "$3" ] || continue
    for part in 1 2 3; do
      stretch "$seed" "$((size * part / 4))" "$base.stretched$part" "$3"
    done
  done
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# Target $1 over the inputs of folder $2 as they are, each once, within $3
# seconds (0: no bound); its log in $4, the files it writes under $5. The
# time in ms on standard output; exit status 124 when the bound ended it, the
# target's own when it failed.
set_run() {
  local name="$1" inputs="$2" bound="$3" log="$4" scratch="$5" started status=0
  mkdir -p "$scratch/tmp"
  started="$(now_ms)"
  TMPDIR="$scratch/tmp" ASAN_OPTIONS=detect_leaks=1 timeout --kill-after=30 "$bound" "build-sanitize/fuzz/fuzz_$name" \
    -timeout="$hang" -artifact_prefix="$findings/$name-long-" "$inputs"/* > "$log" 2>&1 || status=$?
  echo "$(($(now_ms) - started))"
  return "$status"
}
# One target over its seed corpus and further inputs of up to 4 KiB; its
# outcome goes to $findings/<name>.outcome. New inputs go to a scratch folder
# of its own (the seed corpus stays as it is), and so do the files the target
# writes.
short_run() {
  local corpus="$1" name work
  name="$(basename "$corpus")"
  work="$(mktemp -d "$scratch_root/orvane-fuzz-$name.XXXXXX")"
  mkdir -p "$work/inputs" "$work/tmp"
  if TMPDIR="$work/tmp" ASAN_OPTIONS=detect_leaks=1 "build-sanitize/fuzz/fuzz_$name" -runs="$fuzz_runs" \
       -max_len=4096 -timeout=25 -print_final_stats=0 -artifact_prefix="$findings/$name-" \
       "$work/inputs" "$corpus" > "$findings/$name.log" 2>&1; then
    echo "fuzz_$name: $(grep -E '^#[0-9]+.*DONE' "$findings/$name.log" | tail -1)" > "$findings/$name.outcome"
  else
    echo "FAILED" > "$findings/$name.outcome"
  fi
  rm -rf "$work"
}
# One target; its outcome goes to $findings/<name>-long.outcome, its logs
# to <name>-long-short.log, <name>-long-set.log and <name>-long.log.
long_run() {
  local corpus="$1" name scratch short_ms again_ms long_ms bound status=0 outcome
  name="$(basename "$corpus")"
  scratch="$(mktemp -d "$scratch_root/orvane-fuzz-long-$name.XXXXXX")"
  make_inputs "$corpus" "$scratch/short" "$short_len"
  make_inputs "$corpus" "$scratch/long" "$long_len"
  if ! short_ms="$(set_run "$name" "$scratch/short" 0 "$findings/$name-long-short.log" "$scratch")"; then
    echo "FAILED on inputs of $short_len bytes" > "$findings/$name-long.outcome"
    rm -rf "$scratch"
    return
  fi
  # The long set, ended at twice the most it may take (and a second for the
  # program's start); then the short one again, so that a load that grew
  # while the long one ran counts on both sides.
  bound=$(( (short_ms * ratio * 2 + 999) / 1000 + 1 ))
  long_ms="$(set_run "$name" "$scratch/long" "$bound" "$findings/$name-long-set.log" "$scratch")" || status=$?
  if [ "$status" -eq 0 ]; then
    again_ms="$(set_run "$name" "$scratch/short" 0 "$findings/$name-long-short.log" "$scratch")" || status=$?
    [ "$again_ms" -gt "$short_ms" ] && short_ms="$again_ms"
  fi
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ] || { [ "$status" -eq 0 ] && [ "$long_ms" -gt $((short_ms * ratio + 1000)) ]; }; then
    echo "FAILED: the inputs of 1 MiB took more than $ratio times the $short_ms ms of those of a quarter of it (${long_ms} ms; a run is ended after $bound s)" \
      > "$findings/$name-long.outcome"
    rm -rf "$scratch"
    return
  elif [ "$status" -ne 0 ]; then
    echo "FAILED on inputs of $long_len bytes" > "$findings/$name-long.outcome"
    rm -rf "$scratch"
    return
  fi
  outcome="$long_ms ms; a quarter as long: $short_ms ms, x$(awk -v l="$long_ms" -v s="$short_ms" 'BEGIN { printf "%.1f", (s > 0 ? l / s : 0) }')"
  # Inputs mutated from the long set, for the faults only they reach. Not
  # checked for leaks input by input (only at the run's end): the fuzzer runs
  # an input again to look for one whenever it allocated more than it freed,
  # which the station's own state (records waiting for their text, say)
  # makes common, and that took a third of a long run. The short inputs are
  # checked input by input, the sets above at their ends.
  mkdir -p "$scratch/work" "$scratch/tmp"
  TMPDIR="$scratch/tmp" ASAN_OPTIONS=detect_leaks=1 timeout --kill-after=30 "$long_bound" "build-sanitize/fuzz/fuzz_$name" \
    -seed=1 -runs="$long_runs" -max_len="$long_len" -len_control=0 -timeout="$hang" -print_final_stats=0 -detect_leaks=0 \
    -artifact_prefix="$findings/$name-long-" "$scratch/work" "$scratch/long" > "$findings/$name-long.log" 2>&1 || status=$?
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "FAILED: $long_runs inputs of up to 1 MiB took more than $long_bound s (the set of long inputs as it is: $outcome)" \
      > "$findings/$name-long.outcome"
  elif [ "$status" -ne 0 ]; then
    echo "FAILED on mutated inputs of up to $long_len bytes" > "$findings/$name-long.outcome"
  else
    echo "fuzz_$name on long inputs: the set as it is $outcome; mutated: $(grep -E '^#[0-9]+.*DONE' "$findings/$name-long.log" | tail -1)" \
      > "$findings/$name-long.outcome"
  fi
  rm -rf "$scratch"
}

# A target's run, timed: its time goes to $findings/<name>-<kind>.seconds.
timed_task() {
  local kind="$1" corpus="$2" started="$SECONDS"
  if [ "$kind" = long ]; then long_run "$corpus"; else short_run "$corpus"; fi
  echo "$(basename "$corpus") $kind $((SECONDS - started))" > "$findings/$(basename "$corpus")-$kind.seconds"
}
# The runs, the longest first as a run here timed them (scripts/test-costs/
# fuzz.txt: target, kind, seconds); one not timed there goes first, since it
# may be long. Started in that order, the pool ends about when its longest
# run ends, not that run's time after the others.
tasks=()
for kind in "${kinds[@]}"; do
  for corpus in "${corpora[@]}"; do
    name="$(basename "$corpus")"
    seconds="$(awk -v n="$name" -v k="$kind" '$1 == n && $2 == k { print $3 }' scripts/test-costs/fuzz.txt 2>/dev/null)"
    tasks+=("${seconds:-100000} $kind $corpus")
    if [ "$kind" = long ]; then rm -f "$findings/$name-long.outcome"; else rm -f "$findings/$name.outcome"; fi
  done
done
mapfile -t tasks < <(printf '%s\n' "${tasks[@]}" | sort -k1,1nr)
rm -f "$findings"/*.seconds
running=0
for task in "${tasks[@]}"; do
  read -r _ kind corpus <<< "$task"
  timed_task "$kind" "$corpus" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true  # each run's outcome is in its file
    running=$((running - 1))
  fi
done
wait || true
failed=0
for kind in short long; do
  [[ " ${kinds[*]} " == *" $kind "* ]] || continue
  [ "$kind" = long ] && echo "-- on long inputs"
  for corpus in "${corpora[@]}"; do
    name="$(basename "$corpus")"
    if [ "$kind" = long ]; then
      outcome="$(cat "$findings/$name-long.outcome" 2>/dev/null || true)"
      if [ -z "$outcome" ] || [[ "$outcome" == FAILED* ]]; then
        echo "fuzz_$name on long inputs ${outcome:-FAILED} (input and report in $findings/)"
        for log in "$findings/$name-long-short.log" "$findings/$name-long-set.log" "$findings/$name-long.log"; do
          [ -f "$log" ] && tail -40 "$log"
        done
        failed=1
      else
        echo "$outcome"
      fi
    else
      outcome="$(cat "$findings/$name.outcome" 2>/dev/null || true)"
      if [ -z "$outcome" ] || [ "$outcome" = FAILED ]; then
        echo "fuzz_$name FAILED (input and report in $findings/)"
        tail -40 "$findings/$name.log"
        failed=1
      else
        echo "$outcome"
      fi
    fi
  done
done
cat "$findings"/*.seconds 2>/dev/null | sort > "$findings/times.txt" || true
for target in build-sanitize/fuzz/fuzz_*; do
  [ -x "$target" ] && [ -f "$target" ] || continue
  name="$(basename "$target")"
  [ -d "fuzz/corpus/${name#fuzz_}" ] || { echo "$name has no seed corpus in fuzz/corpus/"; failed=1; }
done
exit "$failed"
