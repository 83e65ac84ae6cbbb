#!/usr/bin/env bash
# Runs a Windows console program under Wine, headless; CMake's cross-compiling emulator for
# the mingw-w64 build.
#   wine-run.sh <wine prefix folder> <program.exe> [arguments...]
#   wine-run.sh <wine prefix folder>      creates the prefix if needed and starts Wine's
#                                         background processes (run it after `wineserver -p`)
# Exits with the program's exit status.
set -euo pipefail

export WINEPREFIX=$1
shift
export WINEARCH=win64 WINEDEBUG=-all
# winedbg off: a crashing program must exit with a failure, not wait in a crash dialog.
# mscoree/mshtml off: creating the prefix must not offer to install Mono and Gecko.
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
# Console programs need no display; without one Wine opens no window either.
unset DISPLAY WAYLAND_DISPLAY

ready=$WINEPREFIX/.qvr-prefix-ready
if [[ ! -f $ready ]]; then
  mkdir -p "$WINEPREFIX"
  # Tests may start in parallel: one of them creates the prefix, the others wait for it.
  (
    flock 9
    if [[ ! -f $ready ]]; then
      wine wineboot --init </dev/null >/dev/null 2>&1 9>&-  # the lock stays ours
      touch "$ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi

if (($# == 0)); then
  # Start Wine's own background processes (services, devices) now, cut off from anyone's
  # output: started by the first test they would inherit its output pipe and, under a
  # persistent wineserver, hold it open so that CTest waits for that test until its timeout.
  wine wineboot </dev/null >/dev/null 2>&1
  exit 0
fi

if [[ ${2-} == --gtest_list_tests ]]; then
  # The program writes CR LF; CMake's test discovery reads LF lines.
  set +e
  wine "$@" | tr -d '\r'
  exit "${PIPESTATUS[0]}"
fi
exec wine "$@"
