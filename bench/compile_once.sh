#!/usr/bin/env bash
# Rules compiled once for a run against compiled anew for each target, through the real-engine
# stand-in for yr (tools/yr_yarax): three targets of a few hundred files, a generated rule
# set of N rules in public-collection style (text and hex strings, a regular expression,
# counted conditions). Prints the wall time of each way and the time to the first match.
#
#   bench/compile_once.sh BUILD_DIR [RULES...]     (default: 2000 10000)
set -euo pipefail
build=${1:?usage: compile_once.sh BUILD_DIR [RULES...]}
shift
counts=("${@:-2000 10000}")
[[ $# -gt 0 ]] || counts=(2000 10000)
yr="$build/tools/yr_yarax/yr_yarax"
[[ -x $yr ]] || { echo "no $yr: build yr_yarax_modules first" >&2; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Three targets of 300 files of 4 KiB; one file in each holds a marker the rules know.
for t in 1 2 3; do
  mkdir -p "$work/t$t"
  for i in $(seq 1 300); do head -c 4096 /dev/urandom >"$work/t$t/f$i.bin"; done
  printf 'xx QVRBENCH%04d yy' 7 >>"$work/t$t/f150.bin"
done

rules_file() {  # N -> a rule file of N rules
  local n=$1 out="$work/rules_$1.yar"
  awk -v n="$n" 'BEGIN {
    for (i = 0; i < n; i++) {
      printf "rule Bench_%05d : malware {\n  meta:\n    author = \"bench\"\n", i
      printf "  strings:\n    $a = \"QVRBENCH%04d\"\n    $b = { 4D 5A ?? %02X [2-8] 50 45 }\n", i, i % 256
      printf "    $c = /evil_%d[0-9]{2,4}\\.dll/ nocase\n  condition:\n    $a or (#b > 2 and $c)\n}\n", i
    }
  }' >"$out"
  echo "$out"
}

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

for n in "${counts[@]}"; do
  rules=$(rules_file "$n")
  # Before: each target's scan compiles the rules anew.
  start=$(now); first=""
  for t in 1 2 3; do
    out=$("$yr" scan --recursive "$rules" "$work/t$t")
    [[ -n $first || -z $out ]] || first=$(now)
  done
  end=$(now)
  echo "$n rules, compiled per target: total $(elapsed "$start" "$end") s, first match $(elapsed "$start" "$first") s"
  # After: one compile, then each target's scan loads the compiled form.
  start=$(now); first=""
  "$yr" compile "$rules" --output "$work/r.yarc" 2>/dev/null
  for t in 1 2 3; do
    out=$("$yr" scan --compiled-rules --recursive "$work/r.yarc" "$work/t$t")
    [[ -n $first || -z $out ]] || first=$(now)
  done
  end=$(now)
  echo "$n rules, compiled once:       total $(elapsed "$start" "$end") s, first match $(elapsed "$start" "$first") s"
done
