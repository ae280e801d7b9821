#!/bin/sh
# Runs one fuzz target over its seed corpus and every input that ever failed, then fuzzes on
# for a while. New inputs and crash files go to the work folder, never into the repository.
# Usage: run-target.sh FUZZER NAME FUZZ_DIR WORK_DIR SECONDS [more libFuzzer options...]
set -eu
fuzzer=$1 name=$2 fuzz_dir=$3 work=$4 seconds=$5
shift 5
case $name in
  image_type) max_len=64 ;;
  ini) max_len=4096 ;;
  *) max_len=8192 ;;
esac
mkdir -p "$work/new" "$work/artifacts"
# An input frees a few hundred KB at most: a 16 MB quarantine still holds the frees of the
# last few dozen inputs, so a use after free inside one input is caught as before, while the
# default 256 MB, cycled through fresh pages, cost the archive and phrase-file targets about a
# third of their executions. Options given by the caller come after and win.
ASAN_OPTIONS="quarantine_size_mb=16${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export ASAN_OPTIONS
set -- -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$@" "$work/new" \
    "$fuzz_dir/corpus/$name"
[ -d "$fuzz_dir/regressions/$name" ] && set -- "$@" "$fuzz_dir/regressions/$name"
exec "$fuzzer" "$@"
