#!/usr/bin/env bash
# The windowed figures: the program with its windows open under a virtual display, against the
# same work without them, alternating round after round.
#
#   bench/windowed_bench.sh [--tiny] [--rounds N] [--bin PATH] [--work DIR]
#
# Cases (each measurement is a fresh process of fernhold32_window_bench):
#   - a first copy of 20,000 files of 1-16 KiB in 200 folders, run as "SOURCE TARGET AUTORUN"
#     runs it, with the main window and the report window open and updating;
#   - 100,000 lines entered on top of a report list one at a time and taken away again (the
#     Added list, and the unmatched bookkeeping), with the report window shown;
#   - in every windowed case, the longest time between two passes of the loop through Qt.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bin="$here/build/bench/fernhold32_window_bench"
rounds=5
tiny=0
work=""
while [ $# -gt 0 ]; do
  case "$1" in
    --tiny) tiny=1; rounds=1 ;;
    --rounds) rounds="$2"; shift ;;
    --bin) bin="$2"; shift ;;
    --work) work="$2"; shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
  shift
done
[ -x "$bin" ] || { echo "no bench program at $bin (build the fernhold32_window_bench target)" >&2; exit 2; }

# One virtual display of our own for the whole script, whatever desktop there is.
if [ -z "${FH_WINDOWED_BENCH_DISPLAY:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed (scripts/setup.sh installs it)" >&2; exit 77; }
  args=(--rounds "$rounds" --bin "$bin")
  [ $tiny -eq 1 ] && args=(--tiny --bin "$bin")
  [ -n "$work" ] && args+=(--work "$work")
  exec env FH_WINDOWED_BENCH_DISPLAY=1 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "${args[@]}"
fi
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
display="${DISPLAY:?xvfb-run gave no display}"

if [ -z "$work" ]; then work="$(mktemp -d "${TMPDIR:-/tmp}/fhwinbench.XXXXXX")"; fi
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

if [ $tiny -eq 1 ]; then files=200; folders=4; lines=2000; else files=20000; folders=200; lines=100000; fi

S="$work/src"; T="$work/tgt"
echo "generating $files files in $folders folders..." >&2
"$bin" tree "$S" "$files" "$folders"
results="$work/results.txt"
: > "$results"
failed=0

# run MODE ARGS...: one measurement in a fresh home (settings as bench/bench.sh uses them:
# the pair is synchronized into the target itself); its figure lines go to the results.
run() {
  local mode="$1"; shift
  local home="$work/home"
  rm -rf "$home"; mkdir -p "$home"
  printf '[Misc Options]\r\nCompile Date=July 23, 1997\r\n[File Options]\r\nCreateSubFolderOption=0\r\n' > "$home/FHDef.CFG"
  local out status=0
  if [ "$mode" = windowed ]; then
    out="$(FERNHOLD_HOME="$home" DISPLAY="$display" "$bin" "$@" --windowed 2>"$work/err.txt")" || status=$?
  else
    out="$(env -u DISPLAY FERNHOLD_HOME="$home" "$bin" "$@" 2>"$work/err.txt")" || status=$?
  fi
  if [ $status -ne 0 ]; then
    echo "note: '$*' ($mode) ended with status $status" >&2; tail -3 "$work/err.txt" >&2; failed=1
  fi
  printf '%s\n' "$out" >> "$results"
}

for ((r = 0; r < rounds; r++)); do
  # Odd rounds start with the window, even ones without, so that neither always comes first.
  if [ $((r % 2)) -eq 0 ]; then order="windowed headless"; else order="headless windowed"; fi
  for mode in $order; do
    rm -rf "$T"; mkdir -p "$T"; sync
    run "$mode" copy "$S" "$T"
  done
  for mode in $order; do run "$mode" report "$lines"; done
done

# Medians per case and mode; the longest gap is the worst round's.
echo
awk '
  function field(k,   i, kv) { for (i = 1; i <= NF; i++) { split($i, kv, "="); if (kv[1] == k) return kv[2] } return "" }
  function median(list,   n, v, i, j, t) {
    n = split(list, v, " ");
    for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n == 0 ? "nan" : (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2)
  }
  /^case=/ {
    c = field("case"); m = field("windowed") == 1 ? "windowed" : "headless";
    if (!(c in seen)) { seen[c] = 1; order[++nc] = c }
    sec[c, m] = sec[c, m] " " field("seconds");
    upl[c, m] = upl[c, m] " " field("us_per_line");
    g = field("longest_gap_ms") + 0; if (m == "windowed" && g > gap[c]) gap[c] = g;
    p = field("longest_pass_ms") + 0; if (m == "windowed" && p > pass[c]) pass[c] = p;
    sl = field("slowest_line_ms") + 0; if (sl > slow[c, m]) slow[c, m] = sl;
    if (m == "windowed") { shown[c] = shown[c] " " field("shown_ms") + field("input_ms") }
    n[c, m]++;
  }
  END {
    printf "%-17s %10s %10s %6s %9s %9s %8s %8s %9s %11s\n", "case", "window s", "headless s", "ratio",
           "window", "headless", "gap ms", "pass ms", "passes s", "slowest ms";
    printf "%-17s %10s %10s %6s %9s %9s %8s %8s %9s %11s\n", "", "", "", "", "us/line", "us/line", "(max)", "(max)", "", "(w / h)";
    for (i = 1; i <= nc; i++) {
      c = order[i];
      w = median(sec[c, "windowed"]); h = median(sec[c, "headless"]);
      uw = median(upl[c, "windowed"]); uh = median(upl[c, "headless"]);
      printf "%-17s %10.3f %10.3f %6.2f %9s %9s %8d %8.1f %9.3f %11s\n", c, w, h, (h > 0 ? w / h : 0),
             (c == "copy" ? "" : sprintf("%.2f", uw)), (c == "copy" ? "" : sprintf("%.2f", uh)), gap[c], pass[c],
             median(shown[c]) / 1000, (c == "copy" ? "" : sprintf("%.0f / %.0f", slow[c, "windowed"], slow[c, "headless"]));
    }
    printf "\n%d round(s); medians; gap: longest time between two loop passes, pass: longest pass, both over\n", n[order[1], "windowed"];
    printf "every windowed round; passes s: time the windowed run spent in loop passes (input and painting);\n";
    printf "slowest: the slowest single report line, loop pass included\n";
  }' "$results"
exit $failed
