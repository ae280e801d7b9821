#!/usr/bin/env bash
# A fuzzing campaign, outside the test command: every target for a while (default an hour in
# all, shared out evenly, two at a time on two cores), each over its seed corpus and every
# input that ever failed, then a table of what each did: executions, executions a second,
# coverage at the start and the end, inputs found that failed. New inputs and failures stay
# in build/fuzz/campaign/<target>/ (copy a failing input into regressions/<target>/ once its
# fault is mended).
# Usage: fuzz/campaign.sh [TOTAL_SECONDS] [target...]   (targets: phrase_db unzip ini image_type)
# Run it at low priority on a shared machine: nice -n 19 fuzz/campaign.sh 3600
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
total=${1:-3600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(phrase_db unzip ini image_type)
parallel=${MV_FUZZ_JOBS:-2}
# Each target gets its share of the total, `parallel` targets running at once.
seconds=$(( total * parallel / ${#targets[@]} ))
[ "$seconds" -ge 1 ] || seconds=1

bash "$root/scripts/build.sh" fuzz "${targets[@]/#/fuzz_}" >/dev/null
out="$root/build/fuzz/campaign"
mkdir -p "$out"

run() {
  local name=$1 work="$out/$1"
  rm -rf "$work/artifacts"
  mkdir -p "$work"
  "$root/fuzz/run-target.sh" "$root/build/fuzz/fuzz/fuzz_$name" "$name" "$root/fuzz" "$work" \
      "$seconds" >"$work/log.txt" 2>&1 || true
}

running=0
for name in "${targets[@]}"; do
  run "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

printf '%-12s %12s %10s %10s %10s %8s\n' target executions per_second cov_start cov_end failed
for name in "${targets[@]}"; do
  log="$out/$name/log.txt"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov_start=$(grep -m1 -o 'INITED cov: [0-9]*' "$log" | grep -o '[0-9]*$' || true)
  cov_end=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  failed=$(find "$out/$name/artifacts" -type f 2>/dev/null | wc -l)
  printf '%-12s %12s %10s %10s %10s %8s\n' "$name" "${execs:-?}" "${rate:-?}" \
      "${cov_start:-?}" "${cov_end:-?}" "$failed"
done
