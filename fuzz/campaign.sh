#!/usr/bin/env bash
# A fuzzing campaign, outside the test command: every target for a while (default an hour in
# all, two at a time on two cores), each over its seed corpus and every input that ever failed,
# then a table of what each did: executions, executions a second, coverage at the start and
# the end, inputs found that failed. New inputs and failures stay in
# build/fuzz/campaign/<target>/ (copy a failing input into regressions/<target>/ once its
# fault is mended).
# The time is shared out by weight, so that each target gets about as many executions: the
# weights go as the CPU time an input costs once a target's corpus has grown (the averages of
# an hour's campaign: archive 3,245 inputs a second, INI 14,096, image heads 157,573; phrase
# files 4,215 over that campaign's grown corpus, after they were made cheaper), and one target
# can use one core at most, so the archive target has a core to itself. Each core runs its
# targets one after the other, the heaviest first. An hour on two cores then comes to about
# 11 to 13 million executions for each target.
# Usage: fuzz/campaign.sh [TOTAL_SECONDS] [target...]   (targets: phrase_db unzip ini image_type)
# Run it at low priority on a shared machine: nice -n 19 fuzz/campaign.sh 3600
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
total=${1:-3600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(unzip phrase_db ini image_type)
parallel=${MV_FUZZ_JOBS:-2}

weight() {
  case $1 in
    unzip) echo 40 ;;
    phrase_db) echo 29 ;;
    ini) echo 10 ;;
    *) echo 1 ;;
  esac
}

# Heaviest first, each onto the core with the least work so far.
mapfile -t targets < <(for name in "${targets[@]}"; do echo "$(weight "$name") $name"; done |
                       sort -k1,1nr -k2 | cut -d' ' -f2)
sum=0
for name in "${targets[@]}"; do sum=$((sum + $(weight "$name"))); done
declare -A seconds lane_of
declare -a lane_load
for ((lane = 0; lane < parallel; lane++)); do lane_load[lane]=0; done
for name in "${targets[@]}"; do
  s=$(( total * parallel * $(weight "$name") / sum ))
  [ "$s" -le "$total" ] || s=$total  # one target runs on one core at a time
  [ "$s" -ge 1 ] || s=1
  seconds[$name]=$s
  best=0
  for ((lane = 1; lane < parallel; lane++)); do
    [ "${lane_load[lane]}" -lt "${lane_load[best]}" ] && best=$lane
  done
  lane_of[$name]=$best
  lane_load[best]=$(( lane_load[best] + s ))
done

bash "$root/scripts/build.sh" fuzz "${targets[@]/#/fuzz_}" >/dev/null
out="$root/build/fuzz/campaign"
mkdir -p "$out"

run() {
  local name=$1 work="$out/$1"
  rm -rf "$work/artifacts"
  mkdir -p "$work"
  "$root/fuzz/run-target.sh" "$root/build/fuzz/fuzz/fuzz_$name" "$name" "$root/fuzz" "$work" \
      "${seconds[$name]}" >"$work/log.txt" 2>&1 || true
}

for ((lane = 0; lane < parallel; lane++)); do
  (
    for name in "${targets[@]}"; do
      if [ "${lane_of[$name]}" -eq "$lane" ]; then run "$name"; fi
    done
  ) &
done
wait

printf '%-12s %8s %12s %10s %10s %10s %8s\n' target seconds executions per_second cov_start cov_end \
    failed
for name in "${targets[@]}"; do
  log="$out/$name/log.txt"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov_start=$(grep -m1 -o 'INITED cov: [0-9]*' "$log" | grep -o '[0-9]*$' || true)
  cov_end=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  failed=$(find "$out/$name/artifacts" -type f 2>/dev/null | wc -l)
  printf '%-12s %8s %12s %10s %10s %10s %8s\n' "$name" "${seconds[$name]}" "${execs:-?}" "${rate:-?}" \
      "${cov_start:-?}" "${cov_end:-?}" "$failed"
done
