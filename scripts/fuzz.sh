#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, preset "fuzz") and runs each for
# SECONDS: first every committed regression input of the target is replayed,
# then the fuzzer runs from the committed seeds plus the inputs earlier runs
# found (kept in build/fuzz/corpus, never committed).
#
#   scripts/fuzz.sh SECONDS [TARGET...]     default: every target
#   VX_FUZZ_PARALLEL=1 scripts/fuzz.sh ...  run the targets side by side
#   VX_FUZZ_NICE=19 scripts/fuzz.sh ...     at a lower priority
#
# A crash leaves its input in build/fuzz/artifacts/TARGET/; copy it into
# tests/fuzz/regressions/TARGET/ with the fix so every later run replays it.
# Exit status 1 when any target failed; the logs are in build/fuzz/logs/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: scripts/fuzz.sh SECONDS [TARGET...]}
shift
# Every target: tests/fuzz/NAME_fuzz.cpp builds vx_fuzz_NAME.
all=()
for f in tests/fuzz/*_fuzz.cpp; do
  n=${f##*/}
  all+=("${n%_fuzz.cpp}")
done
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
nice_level=${VX_FUZZ_NICE:-0}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc 2>/dev/null || echo 2)" \
  $(printf -- '--target vx_fuzz_%s ' "${targets[@]}")

bin=build/fuzz/tests/fuzz
mkdir -p build/fuzz/logs

run_target() {
  local t=$1 log=build/fuzz/logs/$1.log
  local seeds=tests/fuzz/corpus/$t regressions=tests/fuzz/regressions/$t
  local work=build/fuzz/corpus/$t artifacts=build/fuzz/artifacts/$t/
  mkdir -p "$work" "$artifacts"
  : >"$log"
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    if ! nice -n "$nice_level" "$bin/vx_fuzz_$t" -runs=1 "$regressions"/* >>"$log" 2>&1; then
      echo "$t: a regression input fails again (see $log)"
      return 1
    fi
  fi
  # Per-input time and memory limits turn hangs and runaway allocations
  # into findings too.
  if ! nice -n "$nice_level" "$bin/vx_fuzz_$t" -max_total_time="$seconds" -timeout=30 \
      -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$artifacts" \
      "$work" "$seeds" >>"$log" 2>&1; then
    echo "$t: FAILED, input in $artifacts (see $log)"
    return 1
  fi
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  echo "$t: ${runs:-?} executions in ${seconds} s, no finding"
}

failed=0
if [ "${VX_FUZZ_PARALLEL:-0}" = 1 ]; then
  pids=()
  for t in "${targets[@]}"; do run_target "$t" & pids+=($!); done
  for p in "${pids[@]}"; do wait "$p" || failed=1; done
else
  for t in "${targets[@]}"; do run_target "$t" || failed=1; done
fi
exit "$failed"
