#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, all at once.
#   fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
# Without targets it runs every one that BUILD_DIR/fuzz/targets.txt lists.
# Each target starts from its committed seeds (fuzz/corpus/TARGET) and keeps
# the inputs it finds in BUILD_DIR/fuzz-corpus/TARGET; a crashing input is
# saved in BUILD_DIR/fuzz-crashes/. Fails when any target fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
seconds=$2
shift 2
# The build's list of targets, each with its dictionary, if any.
declare -A dicts=()
all=()
while read -r name dict; do
  [ -n "$name" ] || continue
  all+=("$name")
  dicts[$name]=${dict:-}
done <"$build/fuzz/targets.txt"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=("${all[@]}")
fi

mkdir -p "$build/fuzz-crashes" "$build/fuzz-logs"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/fuzz-corpus/$t"
  dict=()
  [ -n "${dicts[$t]:-}" ] && dict=(-dict="${dicts[$t]}")
  "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-crashes/$t-" "${dict[@]}" \
    "$build/fuzz-corpus/$t" "fuzz/corpus/$t" >"$build/fuzz-logs/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz $t: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz-logs/$t.log" | grep -o '[0-9]*$') runs, no failure"
  else
    echo "fuzz $t: FAILED (input saved in $build/fuzz-crashes/)"
    tail -n 60 "$build/fuzz-logs/$t.log"
    failed=1
  fi
done
exit $failed
