#!/bin/bash
# Records a tape with the real dubrec in real time, N times, through the stand-in port
# (tests/realtime), and compares each recording with the tape. Headless: no display.
#
#   scripts/realtime-bench.sh [-n RUNS] [-t demo|short|medium|long|FILE.tap] [-c c64s|xe1541|xa1541]
#                             [-r READ_NS] [-C CPU] [-p PASSES|auto] [-s START_SPREAD_MS]
#                             [-S FIRST_SEED] [-B BUILD_DIR] [-L BUSY] [-T]
#
# Per run and summed: pulses exact / off by 1 / worse (and the worst), missing / extra,
# the errors the program's list of uncertain pulses leaves unmarked (where dubrec has -u),
# the ROM blocks with good checksums, the stand-in's ground truth of the gaps between the
# program's port reads during the signal, how busy the machine's CPUs were, and dubrec's
# own timing report line. Of the gaps, the row shows the sleeps the reading thread asked
# for ("sleeps"), the gaps over 10 and 100 us and the longest with those sleeps taken out at
# their lengths asked for (the unplanned holes: wake-ups' lateness, interrupts, other work),
# and the tape's edges that came while it slept ("in-sleep"); the whole gaps, sleeps
# included, follow on the run's second line and after the sum. The run folders (recording, report, comparison, console) are
# kept for a look afterwards. Real-time figures are noisy: take several runs, and say how
# busy the machine was. -C runs dubrec on that CPU alone (taskset). -p records the tape that
# many times in each run (dubrec -p), each pass from a slightly different point at a
# slightly different speed, and compares the merge; "uncertain" counts the pulses left on
# dubrec's list, "worse" those off by 2 units or more and ">2" those off by more than 2.
# -p auto lets dubrec ask for passes until nothing is uncertain (the user plays up to 9);
# "passes" is how many it recorded. -s sets how far into the tape a later pass may start
# (default 500 ms; 0: the user rewinds to the very start every time). Run N plays the passes
# of seed FIRST_SEED + N - 1 (default 1), so that two builds can be compared run by run.
# -B takes dubrec and the test equipment from another build folder (default build/release),
# e.g. a copy of an older build. -L starts that many busy processes (shell loops at nice 0)
# pinned to the CPUs of -C for each run, and reports the CPU time they got ("busy got").
# -T gives dubrec a terminal (script(1) from util-linux) in place of a log, as a user has:
# it then keeps its head figures line up to date while the tape plays, and each run says how
# often that line was rewritten until the capture ended (the mean and the largest gap).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=10 tape=demo cable=xe1541 read_ns=1000 cpu="" passes=1 start_spread=500 first_seed=1
build=build/release busy=0 terminal=0
while getopts "n:t:c:r:C:p:s:S:B:L:T" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    t) tape=$OPTARG ;;
    c) cable=$OPTARG ;;
    r) read_ns=$OPTARG ;;
    C) cpu=$OPTARG ;;
    p) passes=$OPTARG ;;
    s) start_spread=$OPTARG ;;
    S) first_seed=$OPTARG ;;
    B) build=$OPTARG ;;
    L) busy=$OPTARG ;;
    T) terminal=1 ;;
    *) sed -n '5,8p' "$0" >&2; exit 64 ;;
  esac
done
case $cable in
  c64s) cable_option=() ;;
  xe1541) cable_option=(-xe) ;;
  xa1541) cable_option=(-xa) ;;
  *) echo "realtime-bench: -c wants c64s, xe1541 or xa1541, not '$cable'" >&2; exit 64 ;;
esac
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "realtime-bench: -n wants a number of runs, not '$runs'" >&2; exit 64; }
[[ $passes =~ ^([1-9]|auto)$ ]] || { echo "realtime-bench: -p wants a number of passes from 1 to 9 or auto, not '$passes'" >&2; exit 64; }
[[ $first_seed =~ ^[0-9]+$ ]] || { echo "realtime-bench: -S wants a seed, not '$first_seed'" >&2; exit 64; }
[[ $start_spread =~ ^[0-9]+$ ]] || { echo "realtime-bench: -s wants milliseconds, not '$start_spread'" >&2; exit 64; }
pass_option=() plays=$passes
if [ "$passes" = auto ]; then
  pass_option=(-p auto) plays=9
elif [ "$passes" -gt 1 ]; then
  pass_option=(-p "$passes")
fi
on_cpu=()
if [ -n "$cpu" ]; then
  [[ $cpu =~ ^[0-9]+(,[0-9]+)*$ ]] || { echo "realtime-bench: -C wants a CPU or a list of CPUs (13,14), not '$cpu'" >&2; exit 64; }
  on_cpu=(taskset -c "$cpu")
fi
[[ $busy =~ ^[0-9]+$ ]] || { echo "realtime-bench: -L wants a number of busy processes, not '$busy'" >&2; exit 64; }
[ "$busy" = 0 ] || [ -n "$cpu" ] || { echo "realtime-bench: -L needs -C: the CPUs the busy processes share with dubrec" >&2; exit 64; }

[ -d "$build" ] || { echo "realtime-bench: no build folder $build" >&2; exit 64; }
build=$(realpath "$build")
dubrec=$build/dubrec
standin=$build/tests/realtime/libdubrec-standin.so
compare=$build/tests/realtime/tap-compare
make_tape=$build/tests/realtime/standin-tape
for f in "$dubrec" "$standin" "$compare" "$make_tape"; do
  [ -e "$f" ] || { echo "realtime-bench: $f is missing (make build)" >&2; exit 1; }
done

# dubrec lists the pulses its blind spots may have spoiled where it has the option.
uncertain=0
usage=$("$dubrec" 2>&1 </dev/null || true)
[[ $usage == *"-u <file>"* ]] && uncertain=1

case $tape in
  demo | short | medium | long)
    mkdir -p "$build/realtime-tapes"
    tape_file=$(realpath "$build/realtime-tapes/$tape.tap")
    "$make_tape" "$tape" "$tape_file" ;;
  *)
    [ -r "$tape" ] || { echo "realtime-bench: cannot read $tape" >&2; exit 66; }
    tape_file=$(realpath "$tape") ;;
esac

# The CPUs' busy share between two readings of /proc/stat: 100 - idle (and iowait).
cpu_times() { awk '/^cpu / { print $2+$3+$4+$5+$6+$7+$8+$9, $5+$6 }' /proc/stat; }
busy_percent() {
  awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, " "); split(b, y, " ");
    t = y[1] - x[1]; printf "%.0f", (t > 0 ? 100 * (1 - (y[2] - x[2]) / t) : 0) }'
}
value() { sed -n "s/^$1=//p" "$2" | head -n 1; }

# The head figures' updates on the terminal until "Pulses recorded", timed by script's log
# (a line per write: the seconds since the last write, the bytes written): "count mean max".
head_updates() {
  local header
  header=$(head -n 1 "$1" | wc -c)  # script's own first line
  grep -a -b -o -e $'\rHead ' -e 'Pulses recorded' "$1" | awk -v header="$header" '
    NR == FNR { t += $1; b += $2; when[++k] = t; upto[k] = b; next }
    {
      off = substr($0, 1, index($0, ":") - 1) - header
      if (off < 0) next
      while (i < k && upto[i + 1] <= off) i++
      if (index($0, "Pulses recorded")) exit
      at = when[i + 1]
      if (n > 0) { gap = at - last; sum += gap; if (gap > max) max = gap }
      n++; last = at
    }
    END { printf "%d %.3f %.3f\n", n, (n > 1 ? sum / (n - 1) : 0), max }' "$2" -
}

work=$(mktemp -d -t realtime-bench.XXXXXX)
busy_pids=()
# The busy processes never outlive the bench, whatever ends it.
trap '[ "${#busy_pids[@]}" -eq 0 ] || kill "${busy_pids[@]}" 2>/dev/null || true' EXIT

echo "realtime-bench: $runs run(s) of $tape_file through the stand-in, cable $cable, reads of $read_ns ns${cpu:+, on CPU $cpu}, $passes pass(es), later passes from up to $start_spread ms in"
echo "machine: $(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg) before the runs"
printf '%-4s %7s %6s %6s %5s %7s %5s %5s %6s %8s %7s %9s %7s %9s %8s %6s %6s %5s\n' \
  run exact '+-1' worse '>2' worst miss extra uncert unmarked sleeps 'unpl>10us' '>100us' \
  'longest' 'in-sleep' 'rom' passes 'busy'

# The stand-in's figures summed over the passes it played, or the longest of them.
pass_sum() { sed -n "s/^pass\.[0-9]*\.$1=//p" "$2" | awk '{ s += $1 } END { print s + 0 }'; }
pass_max() { sed -n "s/^pass\.[0-9]*\.$1=//p" "$2" | awk '{ if ($1 > m) m = $1 } END { print m + 0 }'; }

total=$work/total
: >"$total"
for run in $(seq 1 "$runs"); do
  dir=$work/run$run
  mkdir -p "$dir"
  list_option=() compare_option=()
  if [ "$uncertain" = 1 ]; then
    list_option=(-u rec.u) compare_option=(--uncertain "$dir/rec.u")
  fi
  busy_pids=()
  for _ in $(seq 1 "$busy"); do
    taskset -c "$cpu" sh -c 'while :; do :; done' &
    busy_pids+=($!)
  done
  before=$(cpu_times)
  command=("${on_cpu[@]}" "$dubrec" "${cable_option[@]}" "${pass_option[@]}" "${list_option[@]}" rec)
  console=out.txt
  if [ "$terminal" = 1 ]; then
    console=/dev/null  # script writes the terminal's log itself
    # The log holds what the terminal showed; standard input at its end is a key at the end.
    command=(script -q -E never -e -O out.txt -T timing.txt -c "$(printf '%q ' "${command[@]}")")
  fi
  (cd "$dir" && env -u DISPLAY -u WAYLAND_DISPLAY \
     LD_PRELOAD="$standin" \
     DUBREC_STANDIN_TAPE="$tape_file" DUBREC_STANDIN_CABLE="$cable" \
     DUBREC_STANDIN_READ_NS="$read_ns" DUBREC_STANDIN_REPORT=report.txt \
     DUBREC_STANDIN_PASSES="$plays" DUBREC_STANDIN_SPEED_SPREAD=1 \
     DUBREC_STANDIN_START_SPREAD="$start_spread" DUBREC_STANDIN_SEED="$((first_seed + run - 1))" \
     "${command[@]}" </dev/null >"$console" 2>&1) || {
    echo "run $run: dubrec failed (exit $?):" >&2; cat "$dir/out.txt" >&2; exit 1; }
  after=$(cpu_times)
  busy_line="" busy_count=${#busy_pids[@]}
  if [ "${#busy_pids[@]}" -gt 0 ]; then
    busy_ticks=$(for pid in "${busy_pids[@]}"; do awk '{ print $14 + $15 }' "/proc/$pid/stat"; done |
                 awk '{ s += $1 } END { print s + 0 }')
    kill "${busy_pids[@]}"
    wait "${busy_pids[@]}" 2>/dev/null || true
    busy_pids=()
    busy_line="busy got $(awk -v t="$busy_ticks" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f", t / hz }') s of CPU"
  fi
  "$compare" "${compare_option[@]}" "$tape_file" "$dir/rec.TAP" >"$dir/compare.txt"
  c=$dir/compare.txt r=$dir/report.txt
  listed=-
  [ -e "$dir/rec.u" ] && listed=$(grep -vc '^#' "$dir/rec.u" || true)
  row=(
    "$(value exact "$c")" "$(value off_by_1 "$c")" "$(value off_by_2_or_more "$c")"
    "$(value off_by_3_or_more "$c")" "$(value worst_units "$c")" "$(value missing "$c")"
    "$(value extra "$c")" "$listed" "$(value unmarked_errors "$c" | grep . || echo -)"
    "$(pass_sum sleeps "$r")" "$(pass_sum unplanned_gaps_over_10us "$r")"
    "$(pass_sum unplanned_gaps_over_100us "$r")" "$(pass_max longest_unplanned_gap_us "$r")"
    "$(pass_sum edges_during_sleeps "$r")"
    "$(value rom_good "$c")/$(value rom_source_blocks "$c")"
    "$(grep -c '^Tape now running' "$dir/out.txt" || true)" "$(busy_percent "$before" "$after")"
  )
  gaps=("$(pass_sum gaps_over_10us "$r")" "$(pass_sum gaps_over_100us "$r")"
        "$(pass_max longest_gap_us "$r")")
  printf '%-4s %7s %6s %6s %5s %7s %5s %5s %6s %8s %7s %9s %7s %7sus %8s %6s %6s %4s%%\n' "$run" \
    "${row[@]}"
  echo "     stand-in: gaps with the sleeps: ${gaps[0]} over 10 us, ${gaps[1]} over 100 us, longest ${gaps[2]} us"
  played=$(value pass.0.edges_played "$r") on_tape=$(value pass.0.edges_on_tape "$r")
  [ "$played" = "$on_tape" ] || echo "     stand-in: only $played of $on_tape edges played"
  echo "     dubrec: $(grep -m1 -E '^(Merged|Timing):' "$dir/out.txt" | tr -d '\r' | grep . || echo 'no timing line')"
  [ -z "$busy_line" ] || echo "     $busy_line ($busy_count busy process(es) on CPU $cpu)"
  if [ "$terminal" = 1 ]; then
    read -r updates mean_gap max_gap < <(head_updates "$dir/out.txt" "$dir/timing.txt")
    echo "     terminal: $updates head figures updates during the capture, $mean_gap s apart on average, at most $max_gap s"
  fi
  echo "${row[*]} ${gaps[*]}" >>"$total"
done

awk -v runs="$runs" '
  { ex += $1; o1 += $2; w += $3; w2 += $4; m += $6; x += $7
    if ($8 == "-") nolist = 1; else un += $8
    if ($9 == "-") nolist = 1; else um += $9
    a = ($5 < 0) ? -$5 : $5 + 0
    if (a > aw) { aw = a; worst = $5 }
    sl += $10; u10 += $11; u100 += $12; in_sleep += $14
    if ($13 + 0 > ulong) ulong = $13 + 0
    split($15, rb, "/"); good += rb[1]; blocks += rb[2]; passes += $16; busy += $17
    g10 += $18; g100 += $19
    if ($20 + 0 > long) long = $20 + 0
    clean += ($4 == 0) }
  END {
    printf "%-4s %7d %6d %6d %5d %7s %5d %5d %6s %8s %7d %9d %7d %7.1fus %8d %6s %6d %4.0f%%\n", "sum",
      ex, o1, w, w2, (worst == "" ? "+0.0" : worst), m, x, (nolist ? "-" : un), (nolist ? "-" : um),
      sl, u10, u100, ulong, in_sleep, good "/" blocks, passes, busy / runs
    printf "     stand-in: gaps with the sleeps: %d over 10 us, %d over 100 us, longest %.1f us\n",
      g10, g100, long
    printf "(worst and longest: over all runs; busy: the mean share of all CPUs in use)\n"
    printf "runs with no pulse off by more than 2: %d of %d\n", clean, runs
  }' "$total"
echo "machine: load average $(cut -d' ' -f1-3 /proc/loadavg) after the runs"
echo "run folders: $work"
exit 0
