#!/usr/bin/env bash
# Runs a Windows console program under Wine, headless; CMake's cross-compiling emulator for
# the mingw-w64 build.
#   wine-run.sh <wine prefix folder> <program.exe> [arguments...]
#   wine-run.sh <wine prefix folder>      creates the prefix if needed and starts Wine's
#                                         background processes (run it after `wineserver -p`)
# QVR_WINEPREFIX, when set, names the prefix to use instead (./test falls back to one in the
# temporary folder when the build folder will not hold a working prefix).
# Exits with the program's exit status.
set -euo pipefail

export WINEPREFIX=${QVR_WINEPREFIX:-$1}
shift
export WINEARCH=win64 WINEDEBUG=-all
# winedbg off: a crashing program must exit with a failure, not wait in a crash dialog.
# mscoree/mshtml off: creating the prefix must not offer to install Mono and Gecko.
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
# Console programs need no display; without one Wine opens no window either.
unset DISPLAY WAYLAND_DISPLAY

ready=$WINEPREFIX/.qvr-prefix-ready
if (($# == 0)); then
  # Set-up: create the prefix and start Wine's own background processes (services, devices)
  # now. What Wine says goes to the caller, who keeps it as a log: started by the first test
  # instead, those processes would inherit its output pipe and, under a persistent
  # wineserver, hold it open so that CTest waits for that test until its timeout.
  mkdir -p "$WINEPREFIX"
  if [[ ! -f $ready ]]; then
    wine wineboot --init </dev/null
    touch "$ready"
  fi
  wine wineboot </dev/null
  exit 0
fi

if [[ ! -f $ready ]]; then
  mkdir -p "$WINEPREFIX"
  # Tests may start in parallel: one of them creates the prefix, the others wait for it.
  (
    flock 9 || echo "wine-run.sh: could not lock $WINEPREFIX.lock; going on without" >&2
    if [[ ! -f $ready ]]; then
      wine wineboot --init </dev/null >/dev/null 2>&1 9>&-  # the lock stays ours
      touch "$ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi

if [[ ${2-} == --gtest_list_tests ]]; then
  # The program writes CR LF; CMake's test discovery reads LF lines. Now and then Wine fails
  # to start a program at all (status 1, nothing printed), and a listing that fails ends the
  # whole CTest run before any test: the listing is asked for again, up to three times.
  set +e
  for attempt in 1 2 3; do
    listing=$(
      wine "$@" | tr -d '\r'
      exit "${PIPESTATUS[0]}"
    )
    status=$?
    if ((status == 0)) && [[ -n $listing ]]; then break; fi
    echo "wine-run.sh: listing the tests of $1 failed (status $status, try $attempt of 3)" >&2
  done
  printf '%s\n' "$listing"
  exit "$status"
fi
exec wine "$@"
