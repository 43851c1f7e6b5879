#!/bin/sh
# Builds the fuzz preset and runs each fuzz target for a bounded time on a copy of its seed
# corpus in fuzz/corpus/<target> (the repository's corpus does not grow). A crash, a
# failed property, a sanitizer report or an input that takes over 10 s fails the script;
# the input that did it is kept under build/fuzz/artifacts/.
#   scripts/fuzz.sh [seconds per target, default 30]
set -eu
cd "$(dirname "$0")/.."

seconds="${1:-30}"
root="$(pwd)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

artifacts="$root/build/fuzz/artifacts"
mkdir -p "$artifacts"
work="$(mktemp -d "${TMPDIR:-/tmp}/dubrec-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT

failed=0
for target in run_options tap_reader tap_writer dmp_reader turbo_scan turbo_boot; do
  cp -R "fuzz/corpus/$target" "$work/$target"
  log="$work/$target.log"
  echo "== fuzz_$target: $seconds s"
  # Paths are absolute: the run_options target works in a temporary folder of its own.
  if TMPDIR="$work" "$root/build/fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" \
      -timeout=10 -max_len=4096 -print_final_stats=1 -artifact_prefix="$artifacts/${target}-" \
      "$work/$target" >"$log" 2>&1; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
    echo "   $runs executions, corpus $(ls "$work/$target" | wc -l) inputs, no crash"
  else
    failed=1
    tail -n 40 "$log"
    echo "   FAILED: see $artifacts"
  fi
done
exit "$failed"
