#!/usr/bin/env bash
# Times fernhold32 against rsync -a and cp -a on generated trees.
#
#   bench/bench.sh [--tiny] [--rounds N] [--exe PATH] [--work DIR] [--no-400k] [--million] [--only CASES]
#
# --only takes a comma-separated list of cases to run (all by default): first, rerun, touch,
# delete, large, scale-first, scale-rerun, huge-rerun, flat-rerun, million-first, million-rerun;
# "reruns" stands for the four re-runs with nothing to do, "million" for the two million-file
# cases. The million-file cases (1,000 folders of 1,000 files of a few bytes) run only when
# asked, by --million (with everything else) or by --only; they tell beforehand how much disk
# and time they take.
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
while [ $# -gt 0 ]; do
  case "$1" in
    --tiny) tiny=1; rounds=1 ;;
    --no-400k) huge=0 ;;
    --million) million=1 ;;
    --rounds) rounds="$2"; shift ;;
    --exe) exe="$2"; shift ;;
    --work) work="$2"; shift ;;
    --only)  # the names that stand for several cases are spelled out
      only=""
      IFS=',' read -ra asked <<< "$2"
      for c in "${asked[@]}"; do
        case "$c" in
          reruns) c="rerun,scale-rerun,huge-rerun,flat-rerun" ;;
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
if [ -z "$work" ]; then work="$(mktemp -d "${TMPDIR:-/tmp}/fhbench.XXXXXX")"; fi
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
home="$work/home"          # the program's own folder: settings, logs, temporary folder
mkdir -p "$home"
export FERNHOLD_HOME="$home"
have_hyperfine=0
command -v hyperfine >/dev/null && have_hyperfine=1
have_time=0
[ -x /usr/bin/time ] && have_time=1

want() { [ -z "$only" ] || [[ ",$only," == *",$1,"* ]]; }  # want CASE: the case is to run
# The million-file cases run only when asked: by name in --only, or by --million.
want_million() { if [ -n "$only" ]; then want "$1"; else [ $million -eq 1 ]; fi; }

if [ $tiny -eq 1 ]; then
  small_files=100; small_dirs=4; scale_files=500; huge_files=1000; flat_files=300; big_mb=4
  million_files=2000; million_dirs=20
else
  small_files=20000; small_dirs=200; scale_files=100000; huge_files=400000; flat_files=100000; big_mb=1024
  million_files=1000000; million_dirs=1000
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
  [ "$folders" -gt 1 ] && awk -v dir="$dir" -v files="$files" -v folders="$folders" 'BEGIN {
    srand(42);
    for (d = 0; d < folders; d++) {
      path = dir "/d" int(d / 10) "/s" d;
      system("mkdir -p \"" path "\"");
    }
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
    tools+=("$tool"); preps+=("$prep"); cmds+=("$cmd")
  done
  local n=${#tools[@]}
  local -a samples
  for ((i = 0; i < n; i++)); do samples[i]=""; done
  # The order of the tools changes every round: for three tools the three rotations, then the
  # three reversed ones; for two, one way and then the other. So each tool takes every place,
  # and follows and precedes every other tool, about equally often; with a fixed order, whatever
  # one tool leaves the machine with would always fall on the same next tool.
  local -a orders
  case $n in
    2) orders=("0 1" "1 0") ;;
    3) orders=("0 1 2" "1 2 0" "2 0 1" "0 2 1" "2 1 0" "1 0 2") ;;
    *) orders=("$(seq -s ' ' 0 $((n - 1)))") ;;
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

S="$work/src"; T="$work/tgt"; R="$work/rsync"; C="$work/cp"
echo "generating $small_files files in $small_dirs folders..." >&2
make_tree "$S" "$small_files" "$small_dirs"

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
bash -c "$(sync_all)"
want rerun && run_case rerun:small "re-run, nothing to do ($small_files files)" <<EOF
fernhold32|true|$(ours_cmd "$S" "$T")
rsync|true|rsync -a $S/ $R/
EOF

# 3. Re-run after touching 1% of the files: each tool's run touches anew. The same files are
# touched every time, so whichever tool ran last, each run finds that 1% changed.
want touch && run_case - "re-run after touching 1%" <<EOF
fernhold32|$work/touch_share.sh $S 1|$(ours_cmd "$S" "$T")
rsync|$work/touch_share.sh $S 1|rsync -a $S/ $R/
EOF

# 4. Re-run with Delete Unmatched after deleting 1% of the source files.
del_prep="rm -rf $T $R; cp -a $S $T; cp -a $S $R; rm -rf $work/s2; cp -a $S $work/s2; $work/delete_share.sh $work/s2 1"
want delete && run_case - "delete unmatched after deleting 1%" <<EOF
fernhold32|$del_prep; printf '$delete_cfg' > $cfg|$(ours_cmd "$work/s2" "$T")
rsync|$del_prep|rsync -a --delete $work/s2/ $R/
EOF
printf "$base_cfg" > "$cfg"

# 5. One large file, first copy and replace.
B="$work/big"; mkdir -p "$B"
want large && head -c $((big_mb * 1024 * 1024)) /dev/urandom > "$B/large.bin"
# As for the first copy above: each tool's run starts with the disk settled, else it would pay
# for writing back the gigabyte that the tool before it left in the page cache.
want large && run_case - "large file ($big_mb MiB), first copy" "$first_round" <<EOF
fernhold32|mkdir -p $T; sync|$(ours_cmd "$B" "$T")
rsync|sync|rsync -a $B/ $R/
cp|sync|cp -a $B $C
EOF
want large && run_case - "large file ($big_mb MiB), replace" <<EOF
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
  run_case - "scale: re-run ($huge_files files)" <<EOF
fernhold32|true|$(ours_cmd "$S" "$T")
rsync|true|rsync -a $S/ $R/
EOF
fi

# 8. Every file in one folder.
rm -rf "$S" "$T" "$R" "$C"
want flat-rerun && echo "generating $flat_files files in one folder..." >&2
want flat-rerun && make_tree "$S" "$flat_files" 1 1
want flat-rerun && bash -c "cp -a $S $T; cp -a $S $R"
want flat-rerun && run_case - "one folder: re-run ($flat_files files)" <<EOF
fernhold32|true|$(ours_cmd "$S" "$T")
rsync|true|rsync -a $S/ $R/
EOF
rm -rf "$S" "$T" "$R" "$C"

# 9. A million files: 1,000 folders of 1,000 files of a few bytes, first copy and re-run.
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

# Tables: medians with the spread of the rounds (lowest to highest), ratios of the medians
# against rsync and cp, peak memory.
echo
printf '%-44s %-11s %10s %21s %12s %10s %10s\n' "case" "tool" "median s" "rounds min-max s" "peak KiB" "ours/rsync" "ours/cp"
awk -F'|' '
  { key = $1; t[key, $2] = $3; m[key, $2] = $4; lo[key, $2] = $5; hi[key, $2] = $6
    if (!(key in seen)) { seen[key] = 1; order[++n] = key } }
  END {
    split("fernhold32 rsync cp", tools, " ");
    for (i = 1; i <= n; i++) {
      k = order[i];
      for (j = 1; j <= 3; j++) {
        tool = tools[j];
        if (!((k, tool) in t)) continue;
        rr = ""; rc = "";
        if (tool == "fernhold32") {
          if ((k, "rsync") in t && t[k, "rsync"] > 0) rr = sprintf("%.2f", t[k, tool] / t[k, "rsync"]);
          if ((k, "cp") in t && t[k, "cp"] > 0) rc = sprintf("%.2f", t[k, tool] / t[k, "cp"]);
        }
        printf "%-44s %-11s %10.3f %10.3f-%-10.3f %12s %10s %10s\n", k, tool, t[k, tool], lo[k, tool], hi[k, tool],
               m[k, tool], rr, rc;
      }
    }
  }' "$results"

# The same as a markdown table for bench/README.md, one line per case.
echo
echo "| case | fernhold32 s (min–max) | rsync s (min–max) | cp s (min–max) | ours/rsync | ours/cp | peak KiB ours / rsync |"
echo "|---|---:|---:|---:|---:|---:|---:|"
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
      printf "| %s | %s | %s | %s | %s | %s | %s / %s |\n", k, cell(k, "fernhold32"), cell(k, "rsync"), cell(k, "cp"),
             ratio(k, "rsync"), ratio(k, "cp"), m[k, "fernhold32"], m[k, "rsync"];
    }
  }' "$results"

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
echo
echo "timing: $([ $have_hyperfine -eq 1 ] && echo hyperfine || echo shell clock), $rounds round(s) per case"
# The tiny run is this script's test: a tool that did not end well fails it.
if [ $tiny -eq 1 ] && [ -s "$work/failed.txt" ]; then echo "some runs did not end well" >&2; exit 1; fi
