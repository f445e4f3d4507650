#!/usr/bin/env bash
# Builds every libFuzzer harness (each executable target named fuzz_*) with
# clang under AddressSanitizer + UBSan at -O1 in build-fuzz/, replays each
# harness's committed seeds (tests/fuzz/corpus/<harness>/) and crash
# reproducers (tests/fuzz/regressions/<harness>/), then fuzzes each harness
# from its seeds for what time the budget leaves. A crash, leak, timeout or
# memory blow-up fails the run with the reproducer's file name printed.
#
#   ./run_fuzzers.sh                  every harness, replays and fuzzing within FUZZ_BUDGET
#   ./run_fuzzers.sh fuzz_kav ...     only the harnesses named
#
# Settings from the environment:
#   FUZZ_BUDGET   wall seconds for the replays and the fuzzing, counted from
#                 the end of the build (300). The build runs whole whatever it
#                 takes (on 2 processors most of the step), so a slow build
#                 never leaves the harnesses unfuzzed; the replays run whole
#                 too, and what they leave of the budget is shared out among
#                 the harnesses. When too little is left the step replays
#                 only, and says so.
#   FUZZ_SECONDS  fuzzing seconds per harness, instead of the share (0 = replay only)
#   FUZZ_JOBS     harnesses run side by side (the processor count)
#   FUZZ_BUILD    build folder (build-fuzz)
# tests/fuzz/README.md says how to run one harness for longer by hand.
set -euo pipefail
cd "$(dirname "$0")"
start=$SECONDS

BUILD=$(realpath -m "${FUZZ_BUILD:-build-fuzz}")  # absolute: a harness may change folder
BUDGET=${FUZZ_BUDGET:-300}
JOBS=${FUZZ_JOBS:-$(nproc)}
MIN_SECONDS=10       # below this a harness barely gets past its seeds
MAX_SECONDS=60       # a CI run samples; long runs are done by hand
INPUT_TIMEOUT=10     # seconds one input may take before it counts as a hang
RSS_LIMIT_MB=2048    # one harness process, as libFuzzer's own default
# One allocation above this is a finding: a reader must check a size before it
# allocates for it. Never above the rss limit, or the blow-up would go unseen
# until the pages are touched.
MALLOC_LIMIT_MB=$RSS_LIMIT_MB
# A harness given its seconds may still finish an input (up to INPUT_TIMEOUT)
# and its leak check after them; the share leaves room for that.
END_SLACK=$((INPUT_TIMEOUT + 5))

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

for tool in clang clang++; do
  command -v $tool >/dev/null || { echo "run_fuzzers: $tool is missing (./setup.sh --deps-only installs it)" >&2; exit 1; }
done

# ---- Build ----
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORNEX_FUZZ=ON -DVORNEX_BENCH=OFF >/dev/null
# Harnesses named on the command line are built alone.
cmake --build "$BUILD" --target "${@:-fuzzers}" -j"$JOBS"
built=$SECONDS

declare -A BIN
NAMES=()
while read -r name path; do
  [ -n "$name" ] || continue
  if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
  BIN[$name]=$path
  NAMES+=("$name")
done <"$BUILD/fuzzers.txt"
if [ ${#NAMES[@]} -eq 0 ]; then
  echo "run_fuzzers: no harness to run (asked for: ${*:-all})" >&2
  exit 1
fi
echo "run_fuzzers: ${#NAMES[@]} harnesses, $JOBS at a time (build took $((built - start)) s)"

WORK=$BUILD/fuzz-work
OUT=$WORK/results
rm -rf "$OUT"
mkdir -p "$OUT"
FLAGS=(-timeout="$INPUT_TIMEOUT" -rss_limit_mb="$RSS_LIMIT_MB" -malloc_limit_mb="$MALLOC_LIMIT_MB")

# Runs "$@" for every harness name, JOBS at a time.
for_each_harness() {
  local running=0 name
  for name in "${NAMES[@]}"; do
    if [ "$running" -ge "$JOBS" ]; then
      wait -n || true
      running=$((running - 1))
    fi
    "$@" "$name" &
    running=$((running + 1))
  done
  wait
}

# ---- Replay ----
# Every kept file of a harness in one process; if that fails, one by one to
# name the culprits. Writes $OUT/<name>.replay: "ok <files> <seconds>" or
# "FAIL <what>".
replay_harness() {
  local name=$1 bin=${BIN[$1]}
  local dir=$WORK/$name
  local log=$dir/log t0=$SECONDS
  mkdir -p "$dir"
  : >"$log"
  local files=() d f
  for d in "$PWD/tests/fuzz/corpus/$name" "$PWD/tests/fuzz/regressions/$name"; do
    if [ -d "$d" ]; then
      while IFS= read -r -d '' f; do files+=("$f"); done < <(find "$d" -type f ! -name '.*' -print0 | sort -z)
    fi
  done
  if [ ${#files[@]} -gt 0 ] && ! "$bin" "${FLAGS[@]}" "${files[@]}" >>"$log" 2>&1; then
    local bad=()
    for f in "${files[@]}"; do
      "$bin" "${FLAGS[@]}" "$f" >"$dir/replay.log" 2>&1 || { bad+=("$f"); cat "$dir/replay.log" >>"$log"; }
    done
    echo "FAIL replaying ${bad[*]:-(the files together)}" >"$OUT/$name.replay"
    return
  fi
  echo "ok ${#files[@]} $((SECONDS - t0))" >"$OUT/$name.replay"
}
for_each_harness replay_harness
replayed=$SECONDS
echo "run_fuzzers: replays took $((replayed - built)) s"

# ---- Fuzz ----
# A harness that replayed cleanly fuzzes from its seeds; new inputs go to its
# work corpus, the kept ones are read only. The share is worked out again as
# each harness starts, so one that ran long does not push the rest past the
# budget. Writes $OUT/<name>.fuzz: "ok <seconds> <runs> <coverage>",
# "skip <why>" or "FAIL <what>".
deadline=$((built + BUDGET - END_SLACK))
fuzz_harness() {
  local name=$1 bin=${BIN[$1]} seconds=$2
  local dir=$WORK/$name
  local log=$dir/log artifacts=$dir/artifacts/ t0=$SECONDS
  rm -rf "$artifacts"
  mkdir -p "$dir/corpus" "$artifacts"
  local dirs=("$dir/corpus") d
  for d in "$PWD/tests/fuzz/corpus/$name" "$PWD/tests/fuzz/regressions/$name"; do
    if [ -d "$d" ]; then dirs+=("$d"); fi
  done
  if "$bin" "${FLAGS[@]}" -max_total_time="$seconds" -print_final_stats=1 -close_fd_mask=3 \
    -artifact_prefix="$artifacts" "${dirs[@]}" >>"$log" 2>&1; then
    local runs cov
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1) || true
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2) || true
    echo "ok $((SECONDS - t0)) ${runs:-?} ${cov:-?}" >"$OUT/$name.fuzz"
  else
    local found
    found=$(find "$artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | head -1) || true
    echo "FAIL reproducer ${found:-(none written; see $log)}" >"$OUT/$name.fuzz"
  fi
}

TO_FUZZ=()
for name in "${NAMES[@]}"; do
  verdict=FAIL
  if [ -f "$OUT/$name.replay" ]; then read -r verdict _ <"$OUT/$name.replay"; fi
  if [ "$verdict" = ok ]; then TO_FUZZ+=("$name"); fi
done
fuzzed=1
if [ -n "${FUZZ_SECONDS:-}" ]; then
  [ "$FUZZ_SECONDS" -gt 0 ] || fuzzed=0
  share=$FUZZ_SECONDS
  echo "run_fuzzers: ${share} s of fuzzing each (FUZZ_SECONDS)"
elif [ ${#TO_FUZZ[@]} -gt 0 ]; then
  rounds=$(((${#TO_FUZZ[@]} + JOBS - 1) / JOBS))
  share=$(((deadline - SECONDS) / rounds))
  [ "$share" -gt "$MAX_SECONDS" ] && share=$MAX_SECONDS
  if [ "$share" -lt "$MIN_SECONDS" ]; then
    fuzzed=0
    echo "run_fuzzers: NOT FUZZED: the replays ($((replayed - built)) s) left" \
      "$((built + BUDGET - SECONDS)) s of the ${BUDGET} s budget, too little for ${#TO_FUZZ[@]} harnesses;" \
      "every seed and regression was replayed"
  else
    echo "run_fuzzers: up to ${share} s of fuzzing each, within the ${BUDGET} s budget"
  fi
fi
if [ "$fuzzed" -eq 1 ] && [ ${#TO_FUZZ[@]} -gt 0 ]; then
  running=0
  left=${#TO_FUZZ[@]}
  for name in "${TO_FUZZ[@]}"; do
    if [ "$running" -ge "$JOBS" ]; then
      wait -n || true
      running=$((running - 1))
    fi
    seconds=$share
    if [ -z "${FUZZ_SECONDS:-}" ]; then
      # What is left, shared by the rounds still to come.
      now_share=$(((deadline - SECONDS) / ((left + JOBS - 1) / JOBS)))
      [ "$now_share" -lt "$seconds" ] && seconds=$now_share
    fi
    left=$((left - 1))
    if [ "$seconds" -lt "$MIN_SECONDS" ]; then
      echo "skip the budget ran out before its turn" >"$OUT/$name.fuzz"
      continue
    fi
    fuzz_harness "$name" "$seconds" &
    running=$((running + 1))
  done
  wait
fi

# ---- Summary ----
# Per harness: its replay (files, seconds), then its fuzzing (seconds run,
# inputs tried, coverage points reached).
failed=0
reason() {  # the failure text of a harness, empty when it passed
  local name=$1 v rest
  v=FAIL rest="(its replay stopped without a result)"
  if [ -f "$OUT/$name.replay" ]; then read -r v rest <"$OUT/$name.replay"; fi
  if [ "$v" != ok ]; then echo "$rest"; return; fi
  if [ -f "$OUT/$name.fuzz" ]; then
    read -r v rest <"$OUT/$name.fuzz"
    if [ "$v" = FAIL ]; then echo "$rest"; fi
  elif [ "$fuzzed" -eq 1 ]; then
    echo "(its fuzzing stopped without a result)"
  fi
}
printf '%-24s %-8s %6s %6s %8s %10s %8s\n' harness result seeds replay fuzzed inputs coverage
for name in "${NAMES[@]}"; do
  why=$(reason "$name")
  if [ -n "$why" ]; then
    failed=1
    printf '%-24s %-8s %s\n' "$name" FAILED "$why"
    continue
  fi
  read -r _ files rsec <"$OUT/$name.replay"
  if [ -f "$OUT/$name.fuzz" ] && read -r v a b c <"$OUT/$name.fuzz" && [ "$v" = ok ]; then
    printf '%-24s %-8s %6s %5ss %7ss %10s %8s\n' "$name" ok "$files" "$rsec" "$a" "$b" "$c"
  else
    printf '%-24s %-8s %6s %5ss %8s %10s %8s\n' "$name" replayed "$files" "$rsec" "-" "-" "-"
  fi
done
if [ "$failed" -ne 0 ]; then
  for name in "${NAMES[@]}"; do
    why=$(reason "$name")
    [ -n "$why" ] || continue
    echo
    echo "==== $name: $why"
    echo "---- last lines of $WORK/$name/log:"
    tail -n 60 "$WORK/$name/log"
    echo "---- replay: ${BIN[$name]} <reproducer>; keep it in tests/fuzz/regressions/$name/ with the fix"
  done
fi
if [ "$fuzzed" -eq 0 ]; then
  echo "run_fuzzers: replayed only, nothing was fuzzed"
fi
echo "run_fuzzers: done in $((SECONDS - start)) s (build $((built - start)) s, replays $((replayed - built)) s," \
  "fuzzing $((SECONDS - replayed)) s; budget ${BUDGET} s)"
exit "$failed"
