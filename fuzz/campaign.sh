#!/usr/bin/env bash
# A fuzzing campaign, outside the test command: every target for a while (default an hour in
# all, two at a time on two cores), each over its seed corpus and every input that ever failed,
# then a table of what each did: executions, seconds, executions a second, coverage at the
# start and the end, inputs found that failed. New inputs and failures stay in
# build/fuzz/campaign/<target>/ (copy a failing input into regressions/<target>/ once its
# fault is mended).
# The time goes in rounds: whenever a core is free it runs, for one round, the target with the
# fewest executions so far that is not running on the other core, so that every target ends
# with about as many executions whatever its inputs cost. Fixed shares did not: a target's
# inputs get dearer as its corpus grows, by how much differs from one campaign to the next,
# and a fuzzer that has run long runs slower than a fresh one over the same corpus (the
# phrase-file target about 2,600 executions a second after 20 minutes, 3,900 started again).
# Each round starts over the corpus as the earlier rounds left it.
# Exits non-zero when a target found a failing input or made no executions (never started).
# Usage: fuzz/campaign.sh [TOTAL_SECONDS] [target...]
#   (targets: unzip phrase_db ini image_type gb18030 phrase_file cf_html team_read db_repair settings)
# Run it at low priority on a shared machine: nice -n 19 fuzz/campaign.sh 3600
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
total=${1:-3600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] ||
  targets=(unzip phrase_db ini image_type gb18030 phrase_file cf_html team_read db_repair settings)
parallel=${MV_FUZZ_JOBS:-2}
round=${MV_FUZZ_ROUND:-300}

bash "$root/scripts/build.sh" fuzz "${targets[@]/#/fuzz_}" >/dev/null
out="$root/build/fuzz/campaign"
mkdir -p "$out"
for name in "${targets[@]}"; do
  rm -rf "$out/$name/artifacts" "$out/$name/rounds"
  mkdir -p "$out/$name/rounds"
done
rm -f "$out"/*.running
end=$(( $(date +%s) + total ))

executions() {
  local sum=0 n
  for n in $(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$1"/rounds/*.txt 2>/dev/null); do
    sum=$((sum + n))
  done
  echo "$sum"
}

# The target a free core runs next: the fewest executions, not running elsewhere. Under a
# lock, so that two cores never pick the same one.
pick() {
  (
    flock 9
    best='' best_n=''
    for name in "${targets[@]}"; do
      [ -e "$out/$name.running" ] && continue
      n=$(executions "$name")
      if [ -z "$best" ] || [ "$n" -lt "$best_n" ]; then best=$name best_n=$n; fi
    done
    [ -z "$best" ] || : >"$out/$best.running"
    echo "$best"
  ) 9>"$out/pick.lock"
}

lane() {
  local name left seconds k
  while :; do
    left=$(( end - $(date +%s) ))
    [ "$left" -ge 5 ] || return 0
    name=$(pick)
    [ -n "$name" ] || { sleep 1; continue; }
    seconds=$round
    # Image heads run about 40 times faster than the rest: a whole round would be wasted.
    [ "$name" != image_type ] || seconds=$(( round / 10 ))
    [ "$seconds" -le "$left" ] || seconds=$left
    k=$(ls "$out/$name/rounds" | wc -l)
    # A failing input ends the round early; it is counted below, and the rounds go on.
    "$root/fuzz/run-target.sh" "$root/build/fuzz/fuzz/fuzz_$name" "$name" "$root/fuzz" \
        "$out/$name" "$seconds" >"$out/$name/rounds/$(printf %03d "$k").txt" 2>&1 || true
    rm -f "$out/$name.running"
  done
}

for ((i = 0; i < parallel; i++)); do lane & done
wait

printf '%-12s %12s %8s %10s %10s %10s %8s\n' target executions seconds per_second cov_start \
    cov_end failed
bad=()
for name in "${targets[@]}"; do
  logs=("$out/$name"/rounds/*.txt)
  [ -e "${logs[0]}" ] || { printf '%-12s %12s\n' "$name" "not run"; bad+=("$name"); continue; }
  execs=$(executions "$name")
  secs=0
  for s in $(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "${logs[@]}"); do
    secs=$((secs + s))
  done
  cov_start=$(grep -h -m1 -o 'INITED cov: [0-9]*' "${logs[0]}" | grep -o '[0-9]*$' || true)
  cov_end=$(grep -h -o 'cov: [0-9]*' "${logs[-1]}" | tail -1 | grep -o '[0-9]*$' || true)
  failed=$(find "$out/$name/artifacts" -type f 2>/dev/null | wc -l)
  printf '%-12s %12s %8s %10s %10s %10s %8s\n' "$name" "$execs" "$secs" \
      "$(( secs > 0 ? execs / secs : 0 ))" "${cov_start:-?}" "${cov_end:-?}" "$failed"
  [ "$failed" -eq 0 ] && [ "$execs" -gt 0 ] || bad+=("$name")
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "failing inputs found or no executions: ${bad[*]} (see $out/<target>/)" >&2
  exit 1
fi
