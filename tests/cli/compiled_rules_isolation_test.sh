#!/usr/bin/env bash
# The compiled rules of a run are its own, whoever else runs beside it:
#   pid namespaces - two qvr-scan runs, each in a PID namespace of its own (as in containers
#                    and sandboxes: both are process 1), same machine name, one report
#                    folder, each compile begun before either wrote its output;
#   another user   - the report folder's path holds ':' (so the compiled rules go to the
#                    temporary folder, here a sticky world-writable one), and another user
#                    who learns the output's path during the compile tries to create the
#                    file first and, after the compile, to rename an empty rule set over it.
# Each run must find exactly the files holding its own marker. The scanner is
# data/marker_yr.sh; the steps of the processes are ordered through files, not timed.
#   compiled_rules_isolation_test.sh QVR_SCAN MARKER_YR
# Needs root (unshare, a second user through setpriv); exits 77 (skipped) when neither case
# can run here.
set -uo pipefail
qvr_scan=$(realpath "$1") marker_yr=$(realpath "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/qvr-compiled-rules.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cd "$work" || exit 1
failures=0 ran=0

# Each JSON report of a folder as "<rules> <status> <matched files>" (files by their last
# component), the reports sorted and joined by "; ".
reports() {
  python3 - "$1" <<'PY'
import json, sys
from pathlib import Path
runs = []
for report in Path(sys.argv[1]).glob("*.json"):
    doc = json.loads(report.read_text())
    files = sorted(m["file"].rsplit("/", 1)[-1] for m in doc["matches"])
    runs.append(" ".join([doc["rules"]["path"], doc["status"], *files]))
print("; ".join(sorted(runs)) or "no report")
PY
}

# expect WHAT REPORT_FOLDER WANT
expect() {
  local got
  got=$(reports "$2")
  if [[ $got != "$3" ]]; then
    echo "FAILED: $1: report says '$got', want '$3'"
    failures=$((failures + 1))
  fi
}

if [[ $(id -u) -eq 0 ]] && unshare --pid --fork --mount-proc true 2>/dev/null; then
  ran=$((ran + 1))
  mkdir -p pidns/{rulesA,rulesB,t,flags}
  echo 'MARK=WEBSHELL_AAA' >pidns/rulesA/a.yar
  echo 'MARK=RANSOM_BBB' >pidns/rulesB/b.yar
  echo WEBSHELL_AAA >pidns/t/a.php
  echo RANSOM_BBB >pidns/t/b.exe
  f=$work/pidns/flags
  # Both choose their file before either compile writes: A's compile waits for B's to
  # begin, B's writes after A's; A scans only once B's compile is done.
  (cd pidns && MARKER_COMPILE_WAIT=$f/b_started MARKER_COMPILED=$f/a_compiled \
     MARKER_SCAN_WAIT=$f/b_compiled NO_COLOR=1 unshare --pid --fork --mount-proc \
     "$qvr_scan" --scanner "$marker_yr" --rules rulesA --report-dir . "$work/pidns/t" \
     >A.log 2>&1) &
  a=$!
  (cd pidns && MARKER_COMPILE_START=$f/b_started MARKER_COMPILE_WAIT=$f/a_compiled \
     MARKER_COMPILED=$f/b_compiled NO_COLOR=1 unshare --pid --fork --mount-proc \
     "$qvr_scan" --scanner "$marker_yr" --rules rulesB --report-dir . "$work/pidns/t" \
     >B.log 2>&1) &
  b=$!
  wait "$a" "$b"
  expect "pid namespaces" pidns "rulesA completed a.php; rulesB completed b.exe"
else
  echo "pid namespaces: skipped (needs root and unshare)"
fi

if [[ $(id -u) -eq 0 ]] && command -v setpriv >/dev/null &&
   setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null; then
  ran=$((ran + 1))
  mkdir -p user/{rules,t,flags,tmp} "user/reports:daily"
  chmod 1777 user/tmp user/flags
  echo 'MARK=WEBSHELL_AAA' >user/rules/a.yar
  echo 'MARK=NOTHING_MATCHES_THIS' >user/empty.yar
  echo WEBSHELL_AAA >user/t/a.php
  echo WEBSHELL_AAA >user/t/b.php
  f=$work/user/flags
  cat >user/attacker.sh <<'A'
#!/bin/bash
# Another user: learns the output's path, tries to own it, then to replace it.
f=$1 empty=$2 tmp=$3
for _ in $(seq 600); do [[ -s $f/out_path ]] && break; sleep 0.1; done
out=$(cat "$f/out_path")
{ : >"$out" && chmod 666 "$out"; } 2>/dev/null && echo "made $out"
: >"$f/tried"
for _ in $(seq 600); do [[ -e $f/compiled ]] && break; sleep 0.1; done
{ cp "$empty" "$tmp/.swap" && mv -f "$tmp/.swap" "$out"; } 2>/dev/null && echo "replaced $out"
: >"$f/done"
A
  chmod -R a+rX user
  setpriv --reuid=65534 --regid=65534 --clear-groups \
    bash user/attacker.sh "$f" "$work/user/empty.yar" "$work/user/tmp" >user/attacker.log 2>&1 &
  attacker=$!
  TMPDIR=$work/user/tmp MARKER_OUTPUT_NOTE=$f/out_path MARKER_COMPILE_WAIT=$f/tried \
    MARKER_COMPILED=$f/compiled MARKER_SCAN_WAIT=$f/done NO_COLOR=1 \
    "$qvr_scan" --scanner "$marker_yr" --rules user/rules --report-dir "user/reports:daily" \
    "$work/user/t/a.php" "$work/user/t/b.php" >user/victim.log 2>&1
  wait "$attacker"
  expect "another user" "user/reports:daily" "user/rules completed a.php b.php"
  if compgen -G "user/tmp/.qvr-*" >/dev/null; then
    echo "FAILED: another user: left in the temporary folder: $(ls -A user/tmp)"
    failures=$((failures + 1))
  fi
else
  echo "another user: skipped (needs root and setpriv)"
fi

((ran == 0)) && exit 77
for log in pidns/A.log pidns/B.log user/victim.log user/attacker.log; do
  ((failures > 0)) && [[ -f $log ]] && { echo "--- $log"; cat "$log"; }
done
echo "compiled rules: $ran cases run, $failures failures"
((failures == 0))
