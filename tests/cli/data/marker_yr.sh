#!/bin/sh
# A `yr` for tests that need no engine: the rules are one marker string, the first line
# "MARK=<text>" of the rule file (or of the first *.yar of a folder).
#   yr --version
#   yr compile RULES --output FILE   writes that line into FILE (the "compiled rules")
#   yr scan [--compiled-rules] [--recursive] RULES TARGET
#       prints "Marker_Rule <path>" for each regular file under TARGET holding the marker
# Steps of other processes are met through files (each wait gives up after 60 s):
#   MARKER_OUTPUT_NOTE   the compile writes its output's path into this file first
#   MARKER_COMPILE_START made when the compile begins
#   MARKER_COMPILE_WAIT  the compile waits for this file before writing its output
#   MARKER_COMPILED      made once the compile has written its output
#   MARKER_SCAN_WAIT     a scan waits for this file before reading the rules
wait_for() {
  [ -n "$1" ] || return 0
  i=0
  while [ ! -e "$1" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
}
case "$1" in
  --version) echo "marker_yr 1.0"; exit 0;;
  compile)
    src=$2; out=$4
    [ -n "$MARKER_OUTPUT_NOTE" ] && printf '%s\n' "$out" > "$MARKER_OUTPUT_NOTE"
    [ -n "$MARKER_COMPILE_START" ] && : > "$MARKER_COMPILE_START"
    [ -d "$src" ] && src=$(find "$src" -name '*.yar' | sort | head -n 1)
    wait_for "$MARKER_COMPILE_WAIT"
    grep -m 1 '^MARK=' "$src" > "$out" || exit 1
    [ -n "$MARKER_COMPILED" ] && : > "$MARKER_COMPILED"
    exit 0;;
  scan)
    shift
    while [ "${1#--}" != "$1" ]; do shift; done
    rules=$1; target=$2
    wait_for "$MARKER_SCAN_WAIT"
    [ -d "$rules" ] && rules=$(find "$rules" -name '*.yar' | sort | head -n 1)
    mark=$(sed -n 's/^MARK=//p' "$rules" | head -n 1)
    [ -n "$mark" ] || { echo "error: can not open \"$rules\"" >&2; exit 1; }
    find "$target" -type f -exec sh -c 'grep -qF -- "$0" "$1" && printf "Marker_Rule %s\n" "$1"' "$mark" {} \;
    exit 0;;
esac
echo "error: unrecognized subcommand" >&2
exit 2
