#!/usr/bin/env bash
# Times fernhold32 against rsync -a, rclone sync and cp -a on generated trees.
#
#   bench/bench.sh [--tiny] [--rounds N] [--exe PATH] [--work DIR] [--no-400k] [--million] [--only CASES]
#                  [--tree DIR]
#
# --only takes a comma-separated list of cases to run (all by default): first, rerun, touch,
# delete, large, scale-first, scale-rerun, huge-rerun, flat-rerun, flat-first, real-first,
# real-rerun, real-calls, million-first, million-rerun, monitor; "reruns" stands for the four
# re-runs with nothing to do, "real" for the three real-tree cases, "million" for the two
# million-file cases. The real-tree cases run on a generated tree shaped like a system's
# shared-data folder (about 60,000 files in 5,000 folders, most folders of 1-20 files, 8 levels
# deep, many small files and a long tail of big ones), or on a copy of the tree given by --tree
# (its regular files and folders: links, devices and the like are left out, so every tool does
# the same work). real-calls counts each tool's system calls on that tree with strace -f -c. The
# million-file cases (1,000 folders of 1,000 files of a few bytes) run only when asked, by
# --million (with everything else) or by --only; they tell beforehand how much disk and time
# they take. The monitoring case (monitor) runs only when asked by --only (it takes ten minutes
# and more at full size), and in the tiny run: on the real-tree case and on 50,000 folders of 2
# files of a few bytes, each a pair in step, it times the first run of a resident program
# (`fernhold32 SRC TGT AUTORUN -R`) from its start to its first closing status line, then the run
# that one line appended to one file deep in the tree starts, from the change to that run's status
# line, and stops the program with SIGTERM between runs; against a plain re-run of the same pair,
# in turn round after round.
#
# Each case prepares its trees, then runs the tools in turn, round after round, so that
# the tools alternate and share whatever the machine is doing; the order of the tools
# changes from round to round, and a first round is not counted. Timing uses hyperfine
# when it is installed (one run per tool per round), else the clock of this script. The
# time of every round goes to standard error. Peak memory comes from /usr/bin/time -v in
# a separate run of each tool. The results come as a plain table, as a markdown table for
# bench/README.md, and as the bytes per file that each case holds above a fixed base (from
# its peak at 20,000 and at 100,000 files).
set -euo pipefail
# The headless cases: no window even on a desktop.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

here="$(cd "$(dirname "$0")/.." && pwd)"
exe="$here/build/fernhold32"
rounds=5
tiny=0
huge=1
million=0
work=""
only=""
tree=""
while [ $# -gt 0 ]; do
  case "$1" in
    --tiny) tiny=1; rounds=1 ;;
    --no-400k) huge=0 ;;
    --million) million=1 ;;
    --rounds) rounds="$2"; shift ;;
    --exe) exe="$2"; shift ;;
    --work) work="$2"; shift ;;
    --tree) tree="$2"; shift ;;
    --only)  # the names that stand for several cases are spelled out
      only=""
      IFS=',' read -ra asked <<< "$2"
      for c in "${asked[@]}"; do
        case "$c" in
          reruns) c="rerun,scale-rerun,huge-rerun,flat-rerun" ;;
          real) c="real-first,real-rerun,real-calls" ;;
          million) c="million-first,million-rerun" ;;
        esac
        only="${only:+$only,}$c"
      done
      shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
  shift
done

[ -x "$exe" ] || { echo "no program at $exe (build first)" >&2; exit 2; }
command -v rsync >/dev/null || { echo "rsync is not installed" >&2; exit 2; }
[ -z "$tree" ] || [ -d "$tree" ] || { echo "no folder at $tree" >&2; exit 2; }
if [ -z "$work" ]; then work="$(mktemp -d "${TMPDIR:-/tmp}/fhbench.XXXXXX")"; fi
mkdir -p "$work"
resident_pid=""  # a resident program that the monitoring case started and has not seen end yet
alive() {  # alive PID: the process runs (a child that ended and was not waited for does not)
  local st
  { read -r st < "/proc/$1/stat"; } 2>/dev/null || return 1  # it may end at any moment
  st=${st##*) }
  [[ $st != Z* ]]
}
cleanup() {
  if [ -n "$resident_pid" ]; then
    kill -TERM "$resident_pid" 2>/dev/null || true
    for ((i = 0; i < 100; i++)); do alive "$resident_pid" || break; sleep 0.1; done
    kill -KILL "$resident_pid" 2>/dev/null || true
    wait "$resident_pid" 2>/dev/null || true
    resident_pid=""
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
home="$work/home"          # the program's own folder: settings, logs, temporary folder
mkdir -p "$home"
export FERNHOLD_HOME="$home"
have_hyperfine=0
command -v hyperfine >/dev/null && have_hyperfine=1
have_time=0
[ -x /usr/bin/time ] && have_time=1
have_rclone=0
command -v rclone >/dev/null && have_rclone=1
[ $have_rclone -eq 1 ] || echo "note: rclone is not installed; the real-tree cases run without it" >&2
have_strace=0
command -v strace >/dev/null && have_strace=1

want() { [ -z "$only" ] || [[ ",$only," == *",$1,"* ]]; }  # want CASE: the case is to run
# The million-file cases run only when asked: by name in --only, or by --million.
want_million() { if [ -n "$only" ]; then want "$1"; else [ $million -eq 1 ]; fi; }
# The monitoring case takes many minutes at full size (a resident program, round after round, on
# two big trees): it runs only when asked by --only, and in the tiny run, which is this script's test.
want_monitor() { if [ -n "$only" ]; then want monitor; else [ $tiny -eq 1 ]; fi; }

if [ $tiny -eq 1 ]; then
  small_files=100; small_dirs=4; scale_files=500; huge_files=1000; flat_files=300; big_mb=4
  million_files=2000; million_dirs=20; real_files=600; real_dirs=50; mon_files=200; mon_dirs=100
else
  small_files=20000; small_dirs=200; scale_files=100000; huge_files=400000; flat_files=100000; big_mb=1024
  million_files=1000000; million_dirs=1000; real_files=60000; real_dirs=5000; mon_files=100000; mon_dirs=50000
fi

# What the million-file cases take, told before anything is made: four trees at most at once
# (the source and the three tools' copies), each file one block and one inode, and the time
# that a run of both cases took on the 8-core machine of bench/README.md, in proportion to the
# rounds asked for.
if want_million million-first || want_million million-rerun; then
  block=$(stat -f -c %S "$work" 2>/dev/null || echo 4096)
  need_mib=$(( (million_files * (block + 256) + million_dirs * block) * 4 / 1048576 + 64 ))
  free_mib=$(( $(df -Pk "$work" | awk 'NR == 2 { print $4 }') / 1024 ))
  us_per_file_round=480  # both cases, every tool, the removals and copies between rounds (quiet run)
  minutes=$(( (million_files * (rounds + 2) * us_per_file_round + 120000000) / 60000000 ))
  echo "the million-file cases ($million_files files in $million_dirs folders) take about $need_mib MiB" \
       "of disk in $work (free now: $free_mib MiB) and about $minutes minutes on a quiet machine" \
       "(more under load)" >&2
  [ "$free_mib" -gt "$need_mib" ] || { echo "not enough free disk for the million-file cases" >&2; exit 2; }
fi

# make_tree DIR FILES FOLDERS [MAXKIB]: files of 1-MAXKIB KiB (16 unless given) spread over
# FOLDERS folders (two levels); MAXKIB 0 makes files of a few bytes. FOLDERS 1 puts every file
# into DIR itself.
make_tree() {
  local dir="$1" files="$2" folders="$3" maxkib="${4:-16}"
  mkdir -p "$dir"
  # The folders come from one mkdir: one process per folder is slow for 50,000 folders.
  [ "$folders" -gt 1 ] && awk -v dir="$dir" -v folders="$folders" 'BEGIN {
    cmd = "xargs -d \"\\n\" mkdir -p";
    for (d = 0; d < folders; d++) print dir "/d" int(d / 10) "/s" d | cmd;
    close(cmd);
  }'
  # One pass of head -c per file is slow for 100,000 files; write them with one awk process.
  awk -v dir="$dir" -v files="$files" -v folders="$folders" -v maxkib="$maxkib" 'BEGIN {
    srand(7);
    block = "";
    for (i = 0; i < 1024; i++) block = block sprintf("%c", 65 + (i * 7) % 26);
    for (f = 0; f < files; f++) {
      d = f % folders;
      path = folders > 1 ? dir "/d" int(d / 10) "/s" d "/f" f ".dat" : dir "/f" f ".dat";
      if (maxkib == 0) {
        out = "file " f "\n";
      } else {
        kib = 1 + int(rand() * maxkib);
        out = "";
        for (k = 0; k < kib; k++) out = out block;
      }
      printf "%s", out > path;
      close(path);
    }
  }'
}

# make_real_tree DIR FILES FOLDERS: a tree shaped like a system's shared-data folder, the same
# every time (fixed seed): FOLDERS folders below DIR, 8 levels deep, in the proportions per level
# of such a folder; folders that hold sub-folders often hold no file, the others mostly 1-20
# files and a few hundreds; FILES files in all, their sizes drawn between the quantiles of the
# sizes there (16 bytes to 4 MiB: half under 1.5 KiB, a tenth over 17 KiB, one in a hundred over
# 160 KiB). One awk process writes every file; the folders come from one mkdir.
make_real_tree() {
  mkdir -p "$1"
  awk -v dir="$1" -v files="$2" -v folders="$3" -v seed=46 '
  BEGIN {
    srand(seed);
    # Folders per depth (1..8), in the proportions of such a folder, scaled to the asked count.
    split("118 1229 756 895 823 398 171 120", share, " ");
    total = 0; for (d = 1; d <= 8; d++) total += share[d];
    nd = 0; made = 0;
    split("doc share lib icons locale data", word, " ");
    path[0] = dir; depth[0] = 0; kids[0] = 0;
    first[0] = 0; count[0] = 1;   # folders at depth 0: folder 0 only
    for (d = 1; d <= 8; d++) {
      want = d < 8 ? int(folders * share[d] / total + 0.5) : folders - made;
      first[d] = nd + 1; count[d] = want;
      for (k = 0; k < want; k++) {
        p = first[d - 1] + int(rand() * count[d - 1]);
        nd++; made++;
        path[nd] = path[p] "/" sprintf("%s%d", word[1 + int(rand() * 6)], nd);
        depth[nd] = d; kids[nd] = 0; kids[p]++;
      }
    }
    cmd = "xargs -d \"\\n\" mkdir -p";
    for (i = 1; i <= nd; i++) if (kids[i] == 0) print path[i] | cmd;
    close(cmd);
    # Files per folder: a folder that holds sub-folders often holds no file; otherwise most hold
    # 1-20 files and a few hold many.
    sum = 0;
    for (i = 0; i <= nd; i++) {
      r = rand();
      if (kids[i] > 0 && r < 0.45) n = 0;
      else {
        r = rand();
        if (r < 0.24) n = 1;
        else if (r < 0.73) n = 2 + int(rand() * 4);
        else if (r < 0.905) n = 6 + int(rand() * 15);
        else if (r < 0.982) n = 21 + int(rand() * 80);
        else n = 101 + int(rand() * 300);
      }
      nf[i] = n; sum += n;
    }
    # Brought to the asked count of files, a file at a time, in folders that hold files.
    while (sum != files) {
      i = int(rand() * (nd + 1));
      if (nf[i] == 0) continue;
      if (sum < files) { nf[i]++; sum++ } else if (nf[i] > 1) { nf[i]--; sum-- }
    }
    # Sizes: many small files, a long tail, between the quantiles of such a folder (log scale).
    split("0 0.01 0.05 0.10 0.25 0.50 0.75 0.90 0.95 0.99 0.999 1", q, " ");
    split("16 50 222 377 736 1434 3749 17545 38410 168187 968990 4194304", qs, " ");
    nq = 12;
    big = "";
    for (c = 0; c < 64; c++) big = big sprintf("%c", 97 + (c * 11) % 26);
    while (length(big) < 4194304 + 64) big = big big;
    split("txt gz png svg html mo xml py", ext, " ");
    f = 0;
    for (i = 0; i <= nd; i++) {
      for (k = 0; k < nf[i]; k++) {
        u = rand();
        for (j = 2; j < nq && q[j] < u; j++) ;
        t = (u - q[j - 1]) / (q[j] - q[j - 1]);
        size = int(exp(log(qs[j - 1]) + t * (log(qs[j]) - log(qs[j - 1]))));
        name = path[i] "/" sprintf("f%d.%s", f, ext[1 + f % 8]);
        printf "%s", substr(big, 1 + f % 64, size) > name;
        close(name);
        f++;
      }
    }
  }
  '
}

# Helper scripts for the prepare steps: rewrite or delete a share of a tree's files.
cat > "$work/touch_share.sh" <<'EOS'
#!/usr/bin/env bash
# touch_share.sh DIR PERCENT: appends to that share of the files and moves their dates on,
# a few seconds further at every call, so that each call is a real change.
n_file="$(dirname "$0")/touch_count"
n=$(( $(cat "$n_file" 2>/dev/null || echo 0) + 1 )); echo "$n" > "$n_file"
stamp=$(( $(date +%s) + 4 * n ))
cd "$1" && find . -type f | sort | awk -v p="$2" 'NR % int(100 / p) == 0' | while read -r f; do
  printf 'changed %s\n' "$RANDOM" >> "$f"
  touch -d "@$stamp" "$f"
done
EOS
cat > "$work/delete_share.sh" <<'EOS'
#!/usr/bin/env bash
# delete_share.sh DIR PERCENT: deletes that share of the files
cd "$1" && find . -type f | sort | awk -v p="$2" 'NR % int(100 / p) == 1' | while read -r f; do rm -f "$f"; done
EOS
chmod +x "$work/touch_share.sh" "$work/delete_share.sh"

# Quoted for the shell that runs it: the build folder's path may hold blanks.
ours_cmd() { printf '%q %q %q AUTORUN' "$exe" "$1" "$2"; }

# The program's settings for the runs: the pair is synchronized into the target itself
# (not into a sub-folder named after the source), as rsync and cp do.
cfg="$home/FHDef.CFG"
base_cfg='[Misc Options]\r\nCompile Date=July 23, 1997\r\n[File Options]\r\nCreateSubFolderOption=0\r\n'
delete_cfg='[Misc Options]\r\nCompile Date=July 23, 1997\r\n[File Options]\r\nCreateSubFolderOption=0\r\nDeleteUnmatched=1\r\nDeleteUnmatchedWarningDelay=0\r\n[Report Options]\r\nUseReportForm=1\r\nListUnMatchedFiles=1\r\n'
printf "$base_cfg" > "$cfg"

results="$work/results.txt"

: > "$results"

# time_once NAME PREPARE COMMAND -> seconds on stdout
time_once() {
  local name="$1" prepare="$2" cmd="$3"
  if [ $have_hyperfine -eq 1 ]; then
    local csv="$work/h.csv"
    hyperfine --runs 1 --style none -i --export-csv "$csv" --prepare "$prepare" "$cmd" >/dev/null 2>&1 || {
      echo "could not time: $name" >&2; echo "nan"; return; }
    awk -F, 'NR == 2 { print $4 }' "$csv"   # column 4 is the median
  else
    bash -c "$prepare" >/dev/null 2>&1
    local t0 t1
    t0=$(date +%s%N)
    bash -c "$cmd" >/dev/null 2>&1 || { echo "failed: $name" >&2; }
    t1=$(date +%s%N)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", (b - a) / 1e9 }'
  fi
}

peak_kib() {  # peak_kib PREPARE COMMAND; also reports a tool that did not end well
  [ $have_time -eq 1 ] || { echo "-"; return; }
  bash -c "$1" >/dev/null 2>&1 || true
  local out="$work/time.txt" status=0
  /usr/bin/time -v -o "$out" bash -c "exec $2" >/dev/null 2>"$work/tool.err" || status=$?
  [ $status -eq 0 ] || { echo "note: '$2' ended with status $status" >&2; tail -3 "$work/tool.err" >&2
                         echo "$2" >> "$work/failed.txt"; }
  awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$out"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# run_case KEY TITLE [ROUND_PREP] then lines "TOOL|PREPARE|COMMAND" on stdin; KEY names the case
# for the bytes-per-file summary ("-" for none). ROUND_PREP, when given, runs (untimed) once at the
# start of every round, before the first tool's PREPARE.
run_case() {
  local key="$1" title="$2" round_prep="${3:-}"
  local -a tools preps cmds
  while IFS='|' read -r tool prep cmd; do
    [ -n "$tool" ] || continue   # a tool that is not installed leaves an empty line
    tools+=("$tool"); preps+=("$prep"); cmds+=("$cmd")
  done
  local n=${#tools[@]}
  local -a samples
  for ((i = 0; i < n; i++)); do samples[i]=""; done
  # The order of the tools changes every round: for three tools the three rotations, then the
  # three reversed ones; for two, one way and then the other. So each tool takes every place,
  # and follows and precedes every other tool, about equally often; with a fixed order, whatever
  # one tool leaves the machine with would always fall on the same next tool.
  # For four tools or more, the rotations of one order, then those of the reversed order.
  local -a orders
  case $n in
    1) orders=("0") ;;
    2) orders=("0 1" "1 0") ;;
    3) orders=("0 1 2" "1 2 0" "2 0 1" "0 2 1" "2 1 0" "1 0 2") ;;
    *) local o k
       for ((o = 0; o < n; o++)); do
         orders+=("$(for ((k = 0; k < n; k++)); do printf '%d ' $(((o + k) % n)); done)")
       done
       for ((o = 0; o < n; o++)); do
         orders+=("$(for ((k = 0; k < n; k++)); do printf '%d ' $(((n - 1 - k + n - o) % n)); done)")
       done ;;
  esac
  # One round first that is not counted: the first run after a case's trees were made pays for
  # what making them left behind, and it would always be the same tool's.
  [ -z "$round_prep" ] || bash -c "$round_prep" >/dev/null 2>&1
  for ((i = 0; i < n; i++)); do time_once "${tools[i]}" "${preps[i]}" "${cmds[i]}" >/dev/null; done
  for ((r = 0; r < rounds; r++)); do
    [ -z "$round_prep" ] || bash -c "$round_prep" >/dev/null 2>&1
    for i in ${orders[r % ${#orders[@]}]}; do
      samples[i]+="$(time_once "${tools[i]}" "${preps[i]}" "${cmds[i]}") "
    done
  done
  for ((i = 0; i < n; i++)); do
    local med lo hi mem
    med=$(echo "${samples[i]}" | tr ' ' '\n' | grep -v '^$' | median)
    lo=$(echo "${samples[i]}" | tr ' ' '\n' | grep -v '^$' | sort -g | head -1)
    hi=$(echo "${samples[i]}" | tr ' ' '\n' | grep -v '^$' | sort -g | tail -1)
    [ -z "$round_prep" ] || bash -c "$round_prep" >/dev/null 2>&1
    mem=$(peak_kib "${preps[i]}" "${cmds[i]}")
    printf '%s|%s|%s|%s|%s|%s|%s\n' "$title" "${tools[i]}" "$med" "$mem" "$lo" "$hi" "$key" >> "$results"
  done
  echo "done: $title" >&2
  for ((i = 0; i < n; i++)); do
    echo "  ${tools[i]}, round by round: $(echo "${samples[i]}" | awk '{ for (k = 1; k <= NF; k++) printf "%.3f ", $k }')" >&2
  done
}

# The monitoring case: a resident program (`-R`: the source watched, the queue looked at every
# second) on a pair in step, against a plain re-run of the same pair. The program's standard error
# comes through a FIFO and is read line by line as it comes, so each run's end is timed when its
# closing status line arrives, with no polling interval in the figure; the clock is bash's own
# where it has one (reading it starts no process).
clock_now() {  # clock_now VAR: seconds since the epoch, to the microsecond
  if [ -n "${EPOCHREALTIME:-}" ]; then printf -v "$1" '%s' "${EPOCHREALTIME/,/.}"
  else printf -v "$1" '%s' "$(date +%s.%N)"; fi
}
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f\n", b - a }'; }
mon_limit=$([ $tiny -eq 1 ] && echo 120 || echo 1800)  # seconds without a line before a round gives up
mon_fd=""; mon_log_fd=""; mon_time=""
# mon_wait PREFIX VAR: reads the resident program's lines (each into its log) up to the first that
# begins with PREFIX; VAR gets the clock as that line came. 1 when the program ended, or said
# nothing for too long, first. The run's own "Time:" line is kept in mon_time.
mon_wait() {
  local line
  while IFS= read -r -t "$mon_limit" -u "$mon_fd" line; do
    if [[ $line == "$1"* ]]; then
      clock_now "$2"
      printf '%s\n' "$line" >&"$mon_log_fd"
      return 0
    fi
    printf '%s\n' "$line" >&"$mon_log_fd"
    [[ $line != Time:* ]] || mon_time="${line#Time: }"
  done
  return 1
}
# seconds_of TEXT: a "Time:" text of the program ("2.35 s", or "0:01:07" from a minute on) in seconds
seconds_of() {
  local t="$1" h m s
  if [[ $t == *" s" ]]; then echo "${t% s}"
  elif IFS=: read -r h m s <<< "$t" && [ -n "$s" ]; then echo $((10#$h * 3600 + 10#$m * 60 + 10#$s))
  else echo nan; fi
}
# monitor_round SRC TGT FILE: one resident program on the pair: its first run, then the run that
# one line appended to FILE starts, then SIGTERM between runs. Sets mon_first (from the start to
# the end of the first run), mon_watch (from there to the watch's notice), mon_change (from the
# append to the end of the run it started) and mon_own (that run's own "Time:"), in seconds; 1
# when the program did not go so (its lines are in $work/monitor.err).
monitor_round() {
  local src="$1" tgt="$2" file="$3" t0 t1 tw t2 t3 line last="" status=0 ok=1
  local fifo="$work/monitor.fifo" log="$work/monitor.err"
  rm -f "$fifo"
  mkfifo "$fifo"
  exec {mon_log_fd}>"$log"
  clock_now t0
  "$exe" "$src" "$tgt" AUTORUN -R </dev/null >/dev/null 2>"$fifo" &
  resident_pid=$!
  exec {mon_fd}<"$fifo"
  mon_wait "Status:" t1 || ok=0
  # A change is seen once the watch is set up, which the program says after its first run.
  [ $ok -eq 0 ] || mon_wait "fernhold32: Watching for changes: " tw || ok=0
  if [ $ok -eq 1 ]; then
    mon_time=""
    clock_now t2
    printf 'changed at %s\n' "$t2" >> "$file"
    mon_wait "Status:" t3 || ok=0
  fi
  kill -TERM "$resident_pid" 2>/dev/null || true
  while IFS= read -r -t 60 -u "$mon_fd" line; do
    printf '%s\n' "$line" >&"$mon_log_fd"
    last="$line"
  done
  alive "$resident_pid" && kill -KILL "$resident_pid" 2>/dev/null
  wait "$resident_pid" || status=$?
  resident_pid=""
  exec {mon_fd}<&- {mon_log_fd}>&-
  rm -f "$fifo"
  grep -q 'is watched only in part' "$log" && echo "note: not every folder of $src was watched" >&2
  [ $ok -eq 1 ] && [ $status -eq 0 ] && [ "$last" = "Status: Ended between runs" ] || return 1
  mon_first=$(elapsed "$t0" "$t1")
  mon_watch=$(elapsed "$t1" "$tw")
  mon_change=$(elapsed "$t2" "$t3")
  mon_own=$(seconds_of "$mon_time")
}
# spread SAMPLES: "median|lowest|highest" of the numbers in SAMPLES
spread() {
  local s
  s=$(tr ' ' '\n' <<< "$1" | grep -v '^$' || true)
  printf '%s|%s|%s\n' "$(median <<< "$s")" "$(sort -g <<< "$s" | head -1)" "$(sort -g <<< "$s" | tail -1)"
}
monitor="$work/monitor.txt"
: > "$monitor"
# monitor_case NAME SRC TGT: rounds of the resident program and of the plain re-run on a pair in
# step, in turn (one way, then the other; a first round not counted); one line to $monitor.
monitor_case() {
  local name="$1" src="$2" tgt="$3" file r step p firsts="" watches="" changes="" owns="" plains=""
  # The file to change: one of the deepest of the tree, the same every round.
  file=$(find "$src" -type f | awk -F/ 'NF > n || (NF == n && $0 < best) { n = NF; best = $0 } END { print best }')
  [ -n "$file" ] || { echo "note: no file to change in $src" >&2; return 0; }
  for ((r = 0; r <= rounds; r++)); do
    for step in $( ((r % 2 == 0)) && echo "resident plain" || echo "plain resident"); do
      if [ "$step" = plain ]; then
        p=$(time_once "fernhold32 re-run" true "$(ours_cmd "$src" "$tgt")")
        [ $r -eq 0 ] || plains+="$p "
      elif monitor_round "$src" "$tgt" "$file"; then
        [ $r -eq 0 ] || { firsts+="$mon_first "; watches+="$mon_watch "; changes+="$mon_change "; owns+="$mon_own "; }
      else
        echo "note: the resident program on $name did not go as it should; its last lines:" >&2
        tail -20 "$work/monitor.err" >&2
        echo "fernhold32 -R on $name" >> "$work/failed.txt"
        return 0
      fi
    done
  done
  printf '%s|%s|%s|%s|%s|%s\n' "$name" "$(spread "$firsts")" "$(spread "$changes")" "$(spread "$owns")" \
         "$(spread "$plains")" "$(spread "$watches")" >> "$monitor"
  echo "done: monitoring, $name" >&2
  echo "  first run, round by round: $firsts" >&2
  echo "  the watch's notice after the first run, round by round: $watches" >&2
  echo "  the change's run (from the change), round by round: $changes" >&2
  echo "  the change's run (its own time), round by round: $owns" >&2
  echo "  plain re-run, round by round: $plains" >&2
}

S="$work/src"; T="$work/tgt"; R="$work/rsync"; C="$work/cp"
# The 20,000-file tree is made only for the cases that use it.
small_wanted=0
for c in first rerun touch delete; do want $c && small_wanted=1; done
if [ $small_wanted -eq 1 ]; then
  echo "generating $small_files files in $small_dirs folders..." >&2
  make_tree "$S" "$small_files" "$small_dirs"
fi

sync_all() {  # brings every target to the source as it stands
  echo "rm -rf $T $R $C; cp -a $S $T; cp -a $S $R; cp -a $S $C"
}

# The first copies. Every round starts by removing all three targets at once; each tool's run
# then starts with the disk settled (sync, untimed): else a tool pays for writing back what the
# tool before it wrote, and for the journal work of removing its last copy. Removing the
# targets together matters on a virtual machine: a tool that removed only its own last copy just
# before its run got that copy's memory back for the next one, round after round, so memory
# that the host backs more slowly could stay with one tool for a whole case (bench/README.md).
first_round="rm -rf $T $R $C; sync"

# 1. First copy.
want first && run_case first:small "first copy ($small_files files)" "$first_round" <<EOF
fernhold32|mkdir -p $T; sync|$(ours_cmd "$S" "$T")
rsync|sync|rsync -a $S/ $R/
cp|sync|cp -a $S $C
EOF

# 2. Re-run with nothing to do.
[ $small_wanted -eq 0 ] || bash -c "$(sync_all)"
want rerun && run_case rerun:small "re-run, nothing to do ($small_files files)" <<EOF
fernhold32|true|$(ours_cmd "$S" "$T")
rsync|true|rsync -a $S/ $R/
EOF

# 3. Re-run after touching 1% of the files: each tool's run touches anew. The same files are
# touched every time, so whichever tool ran last, each run finds that 1% changed.
want touch && run_case touch:small "re-run after touching 1%" <<EOF
fernhold32|$work/touch_share.sh $S 1|$(ours_cmd "$S" "$T")
rsync|$work/touch_share.sh $S 1|rsync -a $S/ $R/
EOF

# 4. Re-run with Delete Unmatched after deleting 1% of the source files.
del_prep="rm -rf $T $R; cp -a $S $T; cp -a $S $R; rm -rf $work/s2; cp -a $S $work/s2; $work/delete_share.sh $work/s2 1"
want delete && run_case delete:small "delete unmatched after deleting 1%" <<EOF
fernhold32|$del_prep; printf '$delete_cfg' > $cfg|$(ours_cmd "$work/s2" "$T")
rsync|$del_prep|rsync -a --delete $work/s2/ $R/
EOF
printf "$base_cfg" > "$cfg"

# 5. One large file, first copy and replace.
B="$work/big"; mkdir -p "$B"
want large && head -c $((big_mb * 1024 * 1024)) /dev/urandom > "$B/large.bin"
# As for the first copy above: each tool's run starts with the disk settled, else it would pay
# for writing back the gigabyte that the tool before it left in the page cache.
want large && run_case first:large "large file ($big_mb MiB), first copy" "$first_round" <<EOF
fernhold32|mkdir -p $T; sync|$(ours_cmd "$B" "$T")
rsync|sync|rsync -a $B/ $R/
cp|sync|cp -a $B $C
EOF
want large && run_case replace:large "large file ($big_mb MiB), replace" <<EOF
fernhold32|touch $B/large.bin; sync|$(ours_cmd "$B" "$T")
rsync|touch $B/large.bin; sync|rsync -a $B/ $R/
EOF
rm -rf "$B"

# 6. Scale.
rm -rf "$S" "$T" "$R" "$C"
echo "generating $scale_files files..." >&2
mkdir -p "$S"
{ want scale-first || want scale-rerun; } && make_tree "$S" "$scale_files" $((scale_files / 100))
want scale-first && run_case first:scale "scale: first copy ($scale_files files)" "$first_round" <<EOF
fernhold32|mkdir -p $T; sync|$(ours_cmd "$S" "$T")
rsync|sync|rsync -a $S/ $R/
cp|sync|cp -a $S $C
EOF
bash -c "$(sync_all)"
want scale-rerun && run_case rerun:scale "scale: re-run ($scale_files files)" <<EOF
fernhold32|true|$(ours_cmd "$S" "$T")
rsync|true|rsync -a $S/ $R/
EOF

# 7. Scaling of the re-run: four times as many files again, in four times as many folders
# (files of a few bytes: a re-run reads no contents).
if [ $huge -eq 1 ] && want huge-rerun; then
  rm -rf "$S" "$T" "$R" "$C"
  echo "generating $huge_files files..." >&2
  make_tree "$S" "$huge_files" $((huge_files / 100)) 0
  bash -c "rm -rf $T $R; cp -a $S $T; cp -a $S $R"
  run_case rerun:huge "scale: re-run ($huge_files files)" <<EOF
fernhold32|true|$(ours_cmd "$S" "$T")
rsync|true|rsync -a $S/ $R/
EOF
fi

# 8. Every file in one folder: the re-run, and the first copy (for its memory per file).
rm -rf "$S" "$T" "$R" "$C"
if want flat-rerun || want flat-first; then
  echo "generating $flat_files files in one folder..." >&2
  make_tree "$S" "$flat_files" 1 1
fi
want flat-rerun && bash -c "cp -a $S $T; cp -a $S $R"
want flat-rerun && run_case rerun:flat "one folder: re-run ($flat_files files)" <<EOF
fernhold32|true|$(ours_cmd "$S" "$T")
rsync|true|rsync -a $S/ $R/
EOF
# The program's own base for the first copy's bytes per file when the two-level trees were not
# copied in this run: its peak copying an empty folder.
if want flat-first; then
  mkdir -p "$work/empty"
  echo "$(peak_kib "rm -rf $T; mkdir -p $T" "$(ours_cmd "$work/empty" "$T")")" > "$work/base_empty.txt"
  rm -rf "$T" "$work/empty"
fi
want flat-first && run_case first:flat "one folder: first copy ($flat_files files)" "$first_round" <<EOF
fernhold32|mkdir -p $T; sync|$(ours_cmd "$S" "$T")
rsync|sync|rsync -a $S/ $R/
cp|sync|cp -a $S $C
EOF
rm -rf "$S" "$T" "$R" "$C"

# 9. A real tree: a generated one shaped like a system's shared-data folder, or a copy of the
# tree given by --tree. Beside rsync and cp, rclone sync (local to local, no settings file: it
# compares sizes and dates, as the others do). The first copy, the re-run with nothing to do,
# and every tool's system calls in one untimed run of each (strace -f -c: every thread and
# process), per file and per folder of the source.
K="$work/rclone"
: > "$work/rclone.conf"
rclone_cmd() { printf 'rclone sync --config %q %q %q' "$work/rclone.conf" "$1" "$2"; }
calls="$work/calls.txt"
: > "$calls"
real_nfiles=0; real_ndirs=0
# count_calls CASE TOOL PREPARE COMMAND: one run under strace; "CASE|TOOL|CALL|COUNT|SECONDS" lines
count_calls() {
  local out="$work/strace.txt"
  bash -c "$3" >/dev/null 2>&1 || true
  eval "strace -f -c -U name,calls,total-time,errors -o $(printf %q "$out") -- $4" >/dev/null 2>&1 ||
    echo "note: '$4' ended with status $? under strace" >&2
  awk -v c="$1" -v t="$2" '$1 !~ /^(syscall|-+)$/ && NF >= 3 { printf "%s|%s|%s|%s|%s\n", c, t, $1, $2, $3 }' "$out" >> "$calls"
}
if want real-first || want real-rerun || want real-calls || want_monitor; then
  rm -rf "$S" "$T" "$R" "$C" "$K"
  if [ -n "$tree" ]; then
    echo "copying $tree (its files and folders)..." >&2
    rsync -a --no-links --no-devices --no-specials "$tree/" "$S/" || echo "note: some of $tree could not be copied" >&2
    real_what="the tree of $tree"
  else
    echo "generating a real-shaped tree of $real_files files in $real_dirs folders..." >&2
    make_real_tree "$S" "$real_files" "$real_dirs"
    real_what="a generated tree"
  fi
  real_nfiles=$(find "$S" -type f | wc -l)
  real_ndirs=$(find "$S" -type d | wc -l)
  real_mib=$(du -sm "$S" | awk '{ print $1 }')
  echo "the real-tree case: $real_what, $real_nfiles files in $real_ndirs folders, $real_mib MiB" >&2
  real_name="real tree ($real_nfiles files, $real_ndirs folders)"
  rclone_line() { [ $have_rclone -eq 0 ] || printf 'rclone|%s|%s\n' "$1" "$(rclone_cmd "$2" "$3")"; }
  want real-first && run_case first:real "$real_name: first copy" "rm -rf $T $R $C $K; sync" <<EOF
fernhold32|mkdir -p $T; sync|$(ours_cmd "$S" "$T")
rsync|sync|rsync -a $S/ $R/
$(rclone_line sync "$S" "$K")
cp|sync|cp -a $S $C
EOF
  if want real-rerun || want real-calls; then
    bash -c "rm -rf $T $R $C $K; cp -a $S $T; cp -a $S $R; cp -a $S $K; sync"
  else
    bash -c "rm -rf $T $R $C $K; cp -a $S $T; sync"
  fi
  want real-rerun && run_case rerun:real "$real_name: re-run" <<EOF
fernhold32|true|$(ours_cmd "$S" "$T")
rsync|true|rsync -a $S/ $R/
$(rclone_line true "$S" "$K")
EOF
  if want real-calls && [ $have_strace -eq 1 ]; then
    echo "counting system calls..." >&2
    count_calls rerun fernhold32 true "$(ours_cmd "$S" "$T")"
    count_calls rerun rsync true "rsync -a $S/ $R/"
    [ $have_rclone -eq 0 ] || count_calls rerun rclone true "$(rclone_cmd "$S" "$K")"
    count_calls first fernhold32 "rm -rf $T; mkdir -p $T; sync" "$(ours_cmd "$S" "$T")"
    count_calls first rsync "rm -rf $R; sync" "rsync -a $S/ $R/"
    [ $have_rclone -eq 0 ] || count_calls first rclone "rm -rf $K; sync" "$(rclone_cmd "$S" "$K")"
  elif want real-calls; then
    echo "note: strace is not installed; no system calls counted" >&2
  fi
  # The target is in step here: copied above, or made anew by the first copy under strace.
  want_monitor && monitor_case "$real_name" "$S" "$T"
  rm -rf "$S" "$T" "$R" "$C" "$K"
fi

# 10. A million files: 1,000 folders of 1,000 files of a few bytes, first copy and re-run.
if want_million million-first || want_million million-rerun; then
  echo "generating $million_files files in $million_dirs folders..." >&2
  make_tree "$S" "$million_files" "$million_dirs" 0
  want_million million-first && run_case first:million "million: first copy ($million_files files)" "$first_round" <<EOF
fernhold32|mkdir -p $T; sync|$(ours_cmd "$S" "$T")
rsync|sync|rsync -a $S/ $R/
cp|sync|cp -a $S $C
EOF
  if want_million million-rerun; then
    bash -c "rm -rf $T $R $C; cp -a $S $T; cp -a $S $R; sync"
    run_case rerun:million "million: re-run ($million_files files)" <<EOF
fernhold32|true|$(ours_cmd "$S" "$T")
rsync|true|rsync -a $S/ $R/
EOF
  fi
  rm -rf "$S" "$T" "$R" "$C"
fi

# 11. Monitoring a big tree of small folders: 50,000 folders of 2 files of a few bytes (and the
# 5,000 folders above them), as the real-tree case does above.
if want_monitor; then
  rm -rf "$S" "$T"
  watches=$(cat /proc/sys/fs/inotify/max_user_watches 2>/dev/null || echo 0)
  [ "$watches" -gt $((mon_dirs * 11 / 10 + 1000)) ] ||
    echo "note: fs.inotify.max_user_watches is $watches; the $mon_dirs folders may not all be watched" >&2
  echo "generating $mon_files files in $mon_dirs folders..." >&2
  make_tree "$S" "$mon_files" "$mon_dirs" 0
  bash -c "cp -a $S $T; sync"
  monitor_case "$mon_dirs folders of $((mon_files / mon_dirs)) files ($(find "$S" -type d | wc -l) folders in all)" "$S" "$T"
  rm -rf "$S" "$T"
fi

# Tables: medians with the spread of the rounds (lowest to highest), ratios of the medians
# against rsync and cp, peak memory.
echo
printf '%-44s %-11s %10s %21s %12s %10s %10s %12s\n' "case" "tool" "median s" "rounds min-max s" "peak KiB" "ours/rsync" "ours/cp" "ours/rclone"
awk -F'|' '
  { key = $1; t[key, $2] = $3; m[key, $2] = $4; lo[key, $2] = $5; hi[key, $2] = $6
    if (!(key in seen)) { seen[key] = 1; order[++n] = key } }
  END {
    split("fernhold32 rsync rclone cp", tools, " ");
    for (i = 1; i <= n; i++) {
      k = order[i];
      for (j = 1; j <= 4; j++) {
        tool = tools[j];
        if (!((k, tool) in t)) continue;
        rr = ""; rc = ""; rk = "";
        if (tool == "fernhold32") {
          if ((k, "rsync") in t && t[k, "rsync"] > 0) rr = sprintf("%.2f", t[k, tool] / t[k, "rsync"]);
          if ((k, "cp") in t && t[k, "cp"] > 0) rc = sprintf("%.2f", t[k, tool] / t[k, "cp"]);
          if ((k, "rclone") in t && t[k, "rclone"] > 0) rk = sprintf("%.2f", t[k, tool] / t[k, "rclone"]);
        }
        printf "%-44s %-11s %10.3f %10.3f-%-10.3f %12s %10s %10s %12s\n", k, tool, t[k, tool], lo[k, tool], hi[k, tool],
               m[k, tool], rr, rc, rk;
      }
    }
  }' "$results"

# The same as a markdown table for bench/README.md, one line per case.
echo
echo "| case | fernhold32 s (min–max) | rsync s (min–max) | rclone s (min–max) | cp s (min–max) | ours/rsync | ours/rclone | ours/cp | peak KiB ours / rsync |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
awk -F'|' '
  { key = $1; t[key, $2] = $3; m[key, $2] = $4; lo[key, $2] = $5; hi[key, $2] = $6
    if (!(key in seen)) { seen[key] = 1; order[++n] = key } }
  function cell(k, tool) {
    if (!((k, tool) in t)) return "";
    return sprintf("%.2f (%.2f–%.2f)", t[k, tool], lo[k, tool], hi[k, tool]);
  }
  function ratio(k, other) {
    if (!((k, other) in t) || t[k, other] <= 0) return "";
    return sprintf("%.2f", t[k, "fernhold32"] / t[k, other]);
  }
  END {
    for (i = 1; i <= n; i++) {
      k = order[i];
      printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s / %s |\n", k, cell(k, "fernhold32"), cell(k, "rsync"),
             cell(k, "rclone"), cell(k, "cp"), ratio(k, "rsync"), ratio(k, "rclone"), ratio(k, "cp"),
             m[k, "fernhold32"], m[k, "rsync"];
    }
  }' "$results"

# The monitoring case: the first run of the resident program, how long after it the watch was set
# up, the run that a change started (from the change, and by the program's own time), and the
# plain re-run of the same pair.
if [ -s "$monitor" ]; then
  echo
  echo "monitoring: fernhold32 SRC TGT AUTORUN -R (the queue looked at every second) on a pair in step, one line"
  echo "appended to one file deep in the tree; medians of the rounds, seconds (lowest-highest):"
  echo
  echo "| tree | first run | watch set up after it | run started by the change, from the change | that run's own time | plain re-run | change's run / re-run | its own time / re-run | first run / re-run |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
  awk -F'|' '
    function cell(i) { return $i == "nan" ? "-" : sprintf("%.2f (%.2f–%.2f)", $i, $(i + 1), $(i + 2)) }
    function ratio(a, b) { return ($a == "nan" || $b == "nan" || $b <= 0) ? "-" : sprintf("%.2f", $a / $b) }
    { printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", $1, cell(2), cell(14), cell(5), cell(8), cell(11), ratio(5, 11),
             ratio(8, 11), ratio(2, 11) }' "$monitor"
fi

# Memory per file above a fixed base: the growth of the peak from the small tree to the scale
# tree, divided by the files added (whatever does not depend on the files cancels out).
echo
awk -F'|' -v small="$small_files" -v scale="$scale_files" '
  $7 != "-" && $2 == "fernhold32" { split($7, kp, ":"); peak[kp[1], kp[2]] = $4 }
  $7 != "-" && $2 == "rsync" { split($7, kp, ":"); rpeak[kp[1], kp[2]] = $4 }
  END {
    split("first rerun", ks, " ");
    for (i = 1; i <= 2; i++) {
      k = ks[i];
      if (!((k, "small") in peak) || !((k, "scale") in peak) || scale <= small) continue;
      per = (peak[k, "scale"] - peak[k, "small"]) * 1024 / (scale - small);
      base = peak[k, "small"] - per * small / 1024;
      rper = ((k, "small") in rpeak && (k, "scale") in rpeak) ? (rpeak[k, "scale"] - rpeak[k, "small"]) * 1024 / (scale - small) : 0;
      printf "memory, %s: %.0f bytes per file above a base of %.0f KiB (rsync: %.0f bytes per file)\n",
             (k == "first" ? "first copy" : "re-run"), per, base, rper;
    }
  }' "$results"
# The million-file cases: memory per file above the first copy's base (when this run measured
# it), and the re-run's time per file against the 100,000-file re-run's.
awk -F'|' -v small="$small_files" -v scale="$scale_files" -v million="$million_files" '
  $2 == "fernhold32" && $7 != "-" { split($7, kp, ":"); peak[kp[1], kp[2]] = $4; t[kp[1], kp[2]] = $3 }
  END {
    if (("first", "million") in peak) {
      if (("first", "small") in peak && ("first", "scale") in peak) {
        per = (peak["first", "scale"] - peak["first", "small"]) * 1024 / (scale - small);
        base = peak["first", "small"] - per * small / 1024;
        printf "memory, million-file first copy: %.0f bytes per file above the first copy base of %.0f KiB\n",
               (peak["first", "million"] - base) * 1024 / million, base;
      } else {
        printf "memory, million-file first copy: %.0f bytes per file in all (no base measured in this run)\n",
               peak["first", "million"] * 1024 / million;
      }
    }
    if (("rerun", "million") in t && ("rerun", "scale") in t) {
      a = t["rerun", "million"] * 1e6 / million; b = t["rerun", "scale"] * 1e6 / scale;
      printf "re-run per file: %.2f us at %d files, %.2f us at %d files (%.2f times)\n", a, million, b, scale, a / b;
    }
  }' "$results"
# One folder's first copy: memory per file above the first copy's base (measured above when the
# two-level trees were copied, else the peak of copying an empty folder).
awk -F'|' -v small="$small_files" -v scale="$scale_files" -v flat="$flat_files" \
    -v empty="$(cat "$work/base_empty.txt" 2>/dev/null || echo)" '
  $2 == "fernhold32" && $7 != "-" { split($7, kp, ":"); peak[kp[1], kp[2]] = $4 }
  END {
    if (!(("first", "flat") in peak)) exit;
    if (("first", "small") in peak && ("first", "scale") in peak) {
      per = (peak["first", "scale"] - peak["first", "small"]) * 1024 / (scale - small);
      base = peak["first", "small"] - per * small / 1024; what = "the first copy base";
    } else { base = empty; what = "the peak of copying an empty folder" }
    printf "memory, one folder first copy: %.0f bytes per file above %s of %.0f KiB\n",
           (peak["first", "flat"] - base) * 1024 / flat, what, base;
  }' "$results" | tee "$work/flat_mem.txt"

# System calls of the real-tree case, per call and in all, per file and per folder of the source:
# every call that any tool makes at least once per ten folders, the most frequent of ours first.
if [ -s "$calls" ]; then
  for c in rerun first; do
    grep -q "^$c|" "$calls" || continue
    echo
    echo "system calls, $([ $c = rerun ] && echo "re-run with nothing to do" || echo "first copy"), $real_nfiles files in $real_ndirs folders (calls, per file, per folder; strace -f -c):"
    echo
    echo "| call | fernhold32 | per file | per folder | rsync | per file | per folder | rclone | per file | per folder |"
    echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
    awk -F'|' -v c="$c" -v nf="$real_nfiles" -v nd="$real_ndirs" '
      $1 == c { n[$2, $3] = $4; sec[$2, $3] = $5; name[$3] = 1 }
      function cells(tool, call) {
        if (!((tool, call) in n)) return " | | ";
        return sprintf("%d | %.2f | %.2f", n[tool, call], n[tool, call] / nf, n[tool, call] / nd);
      }
      END {
        k = 0;
        for (call in name) {
          if (call == "total") continue;
          big = 0;
          split("fernhold32 rsync rclone", ts, " ");
          for (j = 1; j <= 3; j++) if ((ts[j], call) in n && n[ts[j], call] * 10 >= nd) big = 1;
          if (big) list[++k] = call;
        }
        for (call in name) ours[call] = ("fernhold32", call) in n ? n["fernhold32", call] + 0 : 0;
        for (i = 2; i <= k; i++) {   # by the count of ours, the largest first
          x = list[i];
          for (j = i - 1; j >= 1 && ours[list[j]] < ours[x]; j--) list[j + 1] = list[j];
          list[j + 1] = x;
        }
        for (i = 1; i <= k; i++)
          printf "| %s | %s | %s | %s |\n", list[i], cells("fernhold32", list[i]), cells("rsync", list[i]), cells("rclone", list[i]);
        printf "| **total** | %s | %s | %s |\n", cells("fernhold32", "total"), cells("rsync", "total"), cells("rclone", "total");
        line = "";
        for (j = 1; j <= 3; j++) if ((ts[j], "futex") in sec) line = line sprintf("%s%s %.2f s", line == "" ? "" : ", ", ts[j], sec[ts[j], "futex"]);
        if (line != "") printf "\ntime in futex, all threads: %s\n", line;
      }' "$calls"
  done
fi

# The bounds: met or not met, for every case of this run.
echo
echo "bounds:"
awk -F'|' -v small="$small_files" -v scale="$scale_files" -v million="$million_files" \
    -v nf="$real_nfiles" -v nd="$real_ndirs" -v calls="$calls" -v flatmem="$work/flat_mem.txt" '
  FILENAME == calls { if ($3 == "total") tot[$1, $2] = $4; next }
  FILENAME == flatmem { w = split($0, word, " "); for (i = 2; i <= w; i++) if (word[i] == "bytes") fm = word[i - 1] + 0; next }
  { split($7, kp, ":"); key = $7; t[key, $2] = $3; m[key, $2] = $4; title[key] = $1; if (!(key in seen)) { seen[key] = 1; order[++n] = key } }
  function say(what, value, ok) { printf "  %-76s %-28s %s\n", what, value, ok ? "met" : "NOT MET" }
  function against(k, other, bound, label,   r) {
    if (!((k, "fernhold32") in t) || !((k, other) in t) || t[k, other] <= 0) return;
    r = t[k, "fernhold32"] / t[k, other];
    say(title[k] ": at most " sprintf("%.2f", bound) " times " label, sprintf("%.2f", r), r <= bound);
  }
  END {
    for (i = 1; i <= n; i++) {
      k = order[i];
      bound = 1.0;
      if (k == "rerun:real" || k == "rerun:small") bound = 0.6;
      if (k == "first:real") bound = 0.8;
      against(k, "rsync", bound, "rsync");
      if (k == "rerun:real") against(k, "rclone", 1.0, "rclone");
      if (k == "first:large") against(k, "cp", 1 / 0.9, "cp (90% of its throughput)");
      else if (k ~ /^first:/) against(k, "cp", 1.3, "cp");
    }
    for (c = 1; c <= 2; c++) {
      cs = c == 1 ? "rerun" : "first";
      if (!((cs, "fernhold32") in tot) || !((cs, "rsync") in tot)) continue;
      a = tot[cs, "fernhold32"]; b = tot[cs, "rsync"];
      say("real tree, " (cs == "rerun" ? "re-run" : "first copy") ": system calls per file and per folder at most rsync'"'"'s",
          sprintf("%.1f/%.1f (rsync %.1f/%.1f)", a / nf, a / nd, b / nf, b / nd), a <= b);
    }
    if (fm != "") say("one folder, first copy: at most 250 bytes a file above the base (stretch 150)", fm " bytes", fm <= 250);
    if (("rerun:small", "fernhold32") in m && ("rerun:scale", "fernhold32") in m && ("rerun:flat", "fernhold32") in m) {
      per = (m["rerun:scale", "fernhold32"] - m["rerun:small", "fernhold32"]) * 1024 / (scale - small);
      base = m["rerun:small", "fernhold32"] - per * small / 1024;
      v = (m["rerun:flat", "fernhold32"] - base) * 1024 / scale;
      say("one folder, re-run: at most 250 bytes a file above the re-run base", sprintf("%.0f bytes", v), v <= 250);
    }
    if (("first:million", "fernhold32") in m && ("first:small", "fernhold32") in m && ("first:scale", "fernhold32") in m) {
      per = (m["first:scale", "fernhold32"] - m["first:small", "fernhold32"]) * 1024 / (scale - small);
      base = m["first:small", "fernhold32"] - per * small / 1024;
      v = (m["first:million", "fernhold32"] - base) * 1024 / million;
      say("million, first copy: at most 250 bytes a file above the base", sprintf("%.0f bytes", v), v <= 250);
    }
    if (("rerun:million", "fernhold32") in t && ("rerun:scale", "fernhold32") in t) {
      v = (t["rerun:million", "fernhold32"] / million) / (t["rerun:scale", "fernhold32"] / scale);
      say("million, re-run: time per file within 10% of the 100,000-file re-run", sprintf("%.2f times", v), v <= 1.1);
    }
  }' "$calls" "$work/flat_mem.txt" "$results"
# The cost of the run a change starts is its own time: the wait before it (up to the queue's
# second) is the interval the program looks at its queue, the same for any tree, and is shown in
# the table beside it.
awk -F'|' '$8 != "nan" && $11 != "nan" && $11 > 0 {
    r = $8 / $11;
    printf "  %-76s %-28s %s\n", "monitoring, " $1 ": a run that a change starts costs no more than a re-run of that pair",
           sprintf("%.2f", r), r <= 1 ? "met" : "NOT MET" }' "$monitor"
echo
echo "timing: $([ $have_hyperfine -eq 1 ] && echo hyperfine || echo shell clock), $rounds round(s) per case"
# The tiny run is this script's test: a tool that did not end well fails it.
if [ $tiny -eq 1 ] && [ -s "$work/failed.txt" ]; then echo "some runs did not end well" >&2; exit 1; fi
