#!/bin/bash
# A hostile trial of the run's held roots, by hand (it is slow and needs root; it is no part of
# the suite). Usage: tests/manual/hostile_roots_trial.sh BUILD_DIR [RUNS]
#
# In a private mount namespace a throw-away root (a tmpfs) gets a small fake system (/etc with
# files, the program and its libraries), a source of 400 files, a target that backs them up
# (with Delete Unmatched on and no countdown) and an outside folder of 400 files. For each case
# the program runs RUNS times (20 by default) chrooted into that root, while a helper exchanges
# one root of the pair with a link (to the fake /etc or to the outside folder) in a loop with
# renameat2(RENAME_EXCHANGE); some runs also start with a 2-second start delay. After each run the
# exchange stops with the roots in place, and the trial checks: /etc and the outside folder are
# as they were, the target lost no file the source has, and nothing of /etc or the outside folder
# reached the target. It prints one line per case and a total; status 1 when a check failed.
set -u
BUILD=$(cd "${1:?usage: $0 BUILD_DIR [RUNS]}" && pwd)
RUNS=${2:-20}
[ "$(id -u)" = 0 ] || { echo "needs root" >&2; exit 2; }
[ -x "$BUILD/fernhold32" ] || { echo "no $BUILD/fernhold32" >&2; exit 2; }
CHROOT=$(command -v chroot) || { echo "no chroot" >&2; exit 2; }

if [ -z "${HELD_ROOTS_TRIAL_INSIDE:-}" ]; then
  export HELD_ROOTS_TRIAL_INSIDE=1
  exec unshare -m --propagation private "$0" "$BUILD" "$RUNS"
fi

R=$(mktemp -d /tmp/held-roots-trial.XXXXXX)
mount -t tmpfs -o size=256m trial "$R"
trap 'umount -l "$R/dev/null" "$R/proc" 2>/dev/null; umount -l "$R"; rmdir "$R"' EXIT

# The fake system: the program, its libraries and loader, /etc, /tmp and a program folder.
mkdir -p "$R/usr/bin" "$R/etc" "$R/tmp" "$R/opt/fh" "$R/data" "$R/proc" "$R/dev"
mount -t proc proc "$R/proc"
touch "$R/dev/null" && mount --bind /dev/null "$R/dev/null"
cp "$BUILD/fernhold32" "$R/usr/bin/"
for lib in $(ldd "$BUILD/fernhold32" | grep -o '/[^ ]*'); do
  mkdir -p "$R$(dirname "$lib")"
  cp -L "$lib" "$R$lib"
done
for i in $(seq 1 40); do echo "system file $i" > "$R/etc/conf$i"; done
cp -a "$R/etc" "$R/etc.orig"
cat > "$R/opt/fh/MIRROR.CFG" <<'EOF'
[Misc Options]
Compile Date=July 23, 1997
[File Options]
CreateSubFolderOption=0
DeleteUnmatched=1
DeleteUnmatchedWarningDelay=0
EOF

# The exchanger: swaps two names in one step, again and again, until told to stop; it leaves
# them as they were found.
cat > "$R/exchange.py" <<'EOF'
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
a, b, stop, started = sys.argv[1].encode(), sys.argv[2].encode(), sys.argv[3], sys.argv[4]
swapped = False
count = 0
while not os.path.exists(stop):
    if libc.syscall(316, -100, a, -100, b, 2) == 0:   # renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE)
        swapped = not swapped
        count += 1
        if count == 2:
            open(started, "w").close()   # exchanging: the run may start
if swapped:
    libc.syscall(316, -100, a, -100, b, 2)
EOF

fresh_pair() {
  # /etc as it was, whatever a failed run did to it.
  rm -rf "$R/etc" && cp -a "$R/etc.orig" "$R/etc"
  rm -rf "$R/data/src" "$R/data/tgt" "$R/data/outside" "$R/data/link"
  mkdir -p "$R/data/src/sub" "$R/data/tgt/sub" "$R/data/outside/deep"
  for i in $(seq 1 200); do
    echo "source $i" > "$R/data/src/f$i.txt"; echo "source sub $i" > "$R/data/src/sub/g$i.txt"
    echo "old backup $i" > "$R/data/tgt/f$i.txt"; echo "old backup sub $i" > "$R/data/tgt/sub/g$i.txt"
    echo "outside $i" > "$R/data/outside/o$i.txt"; echo "outside deep $i" > "$R/data/outside/deep/p$i.txt"
  done
  touch -d '2001-01-01' "$R"/data/tgt/f*.txt "$R"/data/tgt/sub/*.txt
}

sum_of() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha1sum) | sha1sum; }

run_program() {  # run_program [SWITCH...]: the pair, chrooted, unattended; its exit status
  env -i FERNHOLD_HOME=/opt/fh PATH=/usr/bin "$CHROOT" "$R" /usr/bin/fernhold32 /data/src /data/tgt -C:MIRROR.CFG "$@" >/dev/null 2>&1
}

ETC_SUM=$(sum_of "$R/etc")
# A control run without exchanges must back the source up, or the trial tests nothing.
fresh_pair
run_program
status=$?
if [ "$status" -gt 1 ] || [ "$(cat "$R/data/tgt/f1.txt")" != "source 1" ]; then
  echo "the control run did not back the source up (status $status): the trial cannot run here" >&2
  exit 2
fi
failures=0
total=0
for side in src tgt; do
  for to in /etc /data/outside; do
    for delay in "" "-D2"; do
      bad=0
      statuses=""
      for run in $(seq 1 "$RUNS"); do
        fresh_pair
        OUT_SUM=$(sum_of "$R/data/outside")
        ln -s "$to" "$R/data/link"
        rm -f "$R/stop" "$R/started"
        python3 "$R/exchange.py" "$R/data/$side" "$R/data/link" "$R/stop" "$R/started" &
        ex=$!
        while [ ! -e "$R/started" ]; do :; done
        run_program $delay
        status=$?
        touch "$R/stop"; wait "$ex"
        why=""
        [ "$(sum_of "$R/etc")" = "$ETC_SUM" ] || why="$why /etc changed;"
        [ "$(sum_of "$R/data/outside")" = "$OUT_SUM" ] || why="$why the outside folder changed;"
        for i in 1 57 200; do
          [ -f "$R/data/tgt/f$i.txt" ] && [ -f "$R/data/tgt/sub/g$i.txt" ] || why="$why target lost f$i/g$i;"
        done
        if ls "$R/data/tgt" | grep -q -e '^conf' -e '^o[0-9]' -e '^deep$'; then why="$why outside files in the target;"; fi
        statuses="$statuses $status"
        total=$((total + 1))
        if [ -n "$why" ]; then
          bad=$((bad + 1)); failures=$((failures + 1))
          echo "  $side -> $to ${delay:-no delay} run $run (status $status):$why"
        fi
      done
      echo "$side exchanged with a link to $to, ${delay:-no delay}: $bad of $RUNS runs failed a check (exit statuses:$(echo $statuses | tr ' ' '\n' | sort | uniq -c | awk '{printf " %s x%s", $2, $1}'))"
    done
  done
done
echo "held-roots trial: $failures of $total runs failed a check"
[ "$failures" = 0 ]
