#!/usr/bin/env bash
# Builds every libFuzzer harness (each executable target named fuzz_*) with
# clang under AddressSanitizer + UBSan at -O1 in build-fuzz/, replays each
# harness's committed seeds (tests/fuzz/corpus/<harness>/) and crash
# reproducers (tests/fuzz/regressions/<harness>/), then fuzzes each harness
# for a fixed time from its seeds. A crash, leak, timeout or memory blow-up
# fails the run with the reproducer's file name printed.
#
#   ./run_fuzzers.sh                  every harness, whole step within FUZZ_BUDGET
#   ./run_fuzzers.sh fuzz_kav ...     only the harnesses named
#
# Settings from the environment:
#   FUZZ_BUDGET   wall seconds for the whole step, build included (540): what
#                 the build leaves is shared out among the harnesses
#   FUZZ_SECONDS  fuzzing seconds per harness, instead of the share (0 = replay only)
#   FUZZ_JOBS     harnesses run side by side (the processor count)
#   FUZZ_BUILD    build folder (build-fuzz)
# tests/fuzz/README.md says how to run one harness for longer by hand.
set -euo pipefail
cd "$(dirname "$0")"
start=$SECONDS

BUILD=$(realpath -m "${FUZZ_BUILD:-build-fuzz}")  # absolute: a harness may change folder
BUDGET=${FUZZ_BUDGET:-540}
JOBS=${FUZZ_JOBS:-$(nproc)}
MIN_SECONDS=15       # below this a harness barely gets past its seeds
MAX_SECONDS=60       # a CI run samples; long runs are done by hand
INPUT_TIMEOUT=10     # seconds one input may take before it counts as a hang
RSS_LIMIT_MB=2048    # one harness process, as libFuzzer's own default
REPLAY_RESERVE=45    # seconds kept for the replays and the summary

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

for tool in clang clang++; do
  command -v $tool >/dev/null || { echo "run_fuzzers: $tool is missing (./setup.sh --deps-only installs it)" >&2; exit 1; }
done

# ---- Build ----
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORNEX_FUZZ=ON -DVORNEX_BENCH=OFF >/dev/null
cmake --build "$BUILD" --target fuzzers -j"$JOBS"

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

if [ -n "${FUZZ_SECONDS:-}" ]; then
  seconds=$FUZZ_SECONDS
else
  rounds=$(((${#NAMES[@]} + JOBS - 1) / JOBS))
  seconds=$(((BUDGET - (SECONDS - start) - REPLAY_RESERVE) / rounds))
  [ "$seconds" -gt "$MAX_SECONDS" ] && seconds=$MAX_SECONDS
  [ "$seconds" -lt "$MIN_SECONDS" ] && seconds=$MIN_SECONDS
fi
echo "run_fuzzers: ${#NAMES[@]} harnesses, $JOBS at a time, ${seconds} s of fuzzing each (build took $((SECONDS - start)) s)"

WORK=$BUILD/fuzz-work
OUT=$WORK/results
rm -rf "$OUT"
mkdir -p "$OUT"

# ---- One harness: replay, then fuzz ----
# Writes $OUT/<name>.result: "ok <runs> <coverage>" or "FAIL <what>".
run_harness() {
  local name=$1 bin=${BIN[$1]}
  local seeds=$PWD/tests/fuzz/corpus/$name regressions=$PWD/tests/fuzz/regressions/$name
  local dir=$WORK/$name
  local log=$dir/log artifacts=$dir/artifacts/
  rm -rf "$artifacts"
  mkdir -p "$dir/corpus" "$artifacts"
  : >"$log"

  # Replay every kept file in one process; if that fails, one by one to name
  # the culprits.
  local files=()
  local d
  for d in "$seeds" "$regressions"; do
    if [ -d "$d" ]; then
      while IFS= read -r -d '' f; do files+=("$f"); done < <(find "$d" -type f ! -name '.*' -print0 | sort -z)
    fi
  done
  local flags=(-timeout="$INPUT_TIMEOUT" -rss_limit_mb="$RSS_LIMIT_MB")
  if [ ${#files[@]} -gt 0 ] && ! "$bin" "${flags[@]}" "${files[@]}" >>"$log" 2>&1; then
    local bad=()
    for f in "${files[@]}"; do
      "$bin" "${flags[@]}" "$f" >"$dir/replay.log" 2>&1 || { bad+=("$f"); cat "$dir/replay.log" >>"$log"; }
    done
    echo "FAIL replaying ${bad[*]:-(the files together)}" >"$OUT/$name.result"
    return
  fi
  if [ "$seconds" -le 0 ]; then
    echo "ok replayed-${#files[@]} -" >"$OUT/$name.result"
    return
  fi

  # Fuzz: new inputs go to the work corpus; the kept ones are read only.
  local dirs=("$dir/corpus")
  for d in "$seeds" "$regressions"; do
    if [ -d "$d" ]; then dirs+=("$d"); fi
  done
  if "$bin" "${flags[@]}" -max_total_time="$seconds" -print_final_stats=1 -close_fd_mask=3 \
    -artifact_prefix="$artifacts" "${dirs[@]}" >>"$log" 2>&1; then
    local runs cov
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1) || true
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2) || true
    echo "ok ${runs:-?} ${cov:-?}" >"$OUT/$name.result"
  else
    local found
    found=$(find "$artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | head -1) || true
    echo "FAIL reproducer ${found:-(none written; see $log)}" >"$OUT/$name.result"
  fi
}

running=0
for name in "${NAMES[@]}"; do
  if [ "$running" -ge "$JOBS" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_harness "$name" &
  running=$((running + 1))
done
wait

# ---- Summary ----
failed=0
printf '%-24s %-8s %10s %8s\n' harness result runs coverage
for name in "${NAMES[@]}"; do
  verdict=FAIL rest="(the harness's run stopped without a result)"
  if [ -f "$OUT/$name.result" ]; then read -r verdict rest <"$OUT/$name.result"; fi
  if [ "$verdict" = ok ]; then
    read -r runs cov <<<"$rest"
    printf '%-24s %-8s %10s %8s\n' "$name" ok "$runs" "$cov"
  else
    failed=1
    printf '%-24s %-8s %s\n' "$name" FAILED "$rest"
  fi
done
if [ "$failed" -ne 0 ]; then
  for name in "${NAMES[@]}"; do
    verdict=FAIL rest="(the harness's run stopped without a result)"
    if [ -f "$OUT/$name.result" ]; then read -r verdict rest <"$OUT/$name.result"; fi
    if [ "$verdict" = ok ]; then continue; fi
    echo
    echo "==== $name: $rest"
    echo "---- last lines of $WORK/$name/log:"
    tail -n 60 "$WORK/$name/log"
    echo "---- replay: ${BIN[$name]} <reproducer>; keep it in tests/fuzz/regressions/$name/ with the fix"
  done
fi
echo "run_fuzzers: done in $((SECONDS - start)) s"
exit "$failed"
