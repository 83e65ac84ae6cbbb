#!/usr/bin/env bash
# The Windows leg of ./test: cross-builds the Qt-free core, its tests and the test scanner
# with mingw-w64 and runs the tests under Wine (build-win/).
# Exits 0 when the tests passed, 1 when one failed, and 77 when Wine would not start here,
# so that nothing of the project's code ran (the cross build did compile).
set -euo pipefail
cd "$(dirname "$0")/.."

windows_start=$SECONDS
scripts/install_deps.sh --windows
# The toolchain counts only when build-win is first configured; later runs reuse the cache.
# -O1 without debug information: these are test builds, and they compile in two thirds of
# the time.
cmake -S . -B build-win --no-warn-unused-cli \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" \
  -DQVR_BUILD_GUI=OFF -DQVR_BUILD_BENCH=OFF
cmake --build build-win -j2

# Wine of its own: a prefix (created once), headless, and one persistent server for the whole
# run, so a test costs a fraction of a second, not seconds. Prints nothing itself: the caller
# keeps its output as a log.
start_wine() {
  export WINEPREFIX=$1 WINEDEBUG=-all
  # Every test reaches Wine through wine-run.sh, which takes this prefix over its default.
  export QVR_WINEPREFIX=$1
  mkdir -p "$WINEPREFIX" || return
  # A server left over from an interrupted run would refuse the new one.
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  wineserver -p || return
  scripts/wine-run.sh "$WINEPREFIX" || return
  # Proof that a Windows program runs and exits with its status.
  scripts/wine-run.sh "$WINEPREFIX" cmd /c exit 0
}
wine_diagnosis() {
  echo "---- what Wine printed (prefix $1) ----"
  cat "$wine_log"
  echo "---- the prefix's folder, owner and disk ----"
  echo "uid $(id -u)"; ls -ld "$1" "$(dirname "$1")" 2>&1; df -h "$1" 2>&1
  echo "----"
}
stop_wine() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  if [[ -n ${temp_prefix-} ]]; then rm -rf "$temp_prefix"; fi
  return 0
}
trap stop_wine EXIT
wine_log=$PWD/build-win/wine-start.log
prefix=""      # the prefix Wine started with, once it has
wine_notes=""  # why it would not start with the others
try_prefix() {
  if start_wine "$1" </dev/null >"$wine_log" 2>&1; then
    prefix=$1
    return 0
  fi
  wine_notes+=$(wine_diagnosis "$1")$'\n'
  wineserver -k 2>/dev/null || true
  return 1
}

# The names of the tests that failed in CTest's last run, one a line.
last_failed() {
  local log=build-win/Testing/Temporary/LastTestsFailed.log
  if [[ -f $log ]]; then cut -d: -f2- "$log" | sort; fi
}

status=0
second_try=()  # tests that passed only when tried again
prefix_start=$SECONDS
if ! try_prefix "$PWD/build-win/wineprefix"; then
  # Wine insists on a prefix owned by the user on a disk with room and locks; the build
  # folder may be none of these. A private one in the temporary folder is the second try.
  temp_prefix=$(mktemp -d "${TMPDIR:-/tmp}/qvr-wineprefix.XXXXXX")
  try_prefix "$temp_prefix" || true
fi
if [[ -n $prefix ]]; then
  echo "Wine ready with the prefix $prefix ($((SECONDS - prefix_start)) s)"
  rm -f build-win/Testing/Temporary/LastTestsFailed.log
  if ! ctest --test-dir build-win --output-on-failure -j2; then
    # One more try absorbs a rare start-up hiccup of Wine itself; a test that crashes, hangs
    # or fails for real fails both tries. Those that pass the second time are named in the
    # summary, so that a real race does not hide behind the retry.
    mapfile -t first < <(last_failed)
    if ((${#first[@]} == 0)); then
      status=1  # CTest failed before any test did: nothing to try again
    else
      echo
      echo "Trying the failed Windows tests once more: ${first[*]}"
      still=()
      if ! ctest --test-dir build-win --output-on-failure -j2 --rerun-failed; then
        status=1
        mapfile -t still < <(last_failed)
      fi
      mapfile -t second_try < <(comm -23 <(printf '%s\n' "${first[@]}") \
                                         <(printf '%s\n' "${still[@]}"))
    fi
  fi
fi

# qvr-scan.exe as a scheduler starts it: straight under Wine, not through a test program,
# with fake_yr.exe as the scanner; each case's exit status against the table.
qvr_scan_statuses() {
  local dir out win
  dir=$(mktemp -d "${TMPDIR:-/tmp}/qvr-scan-win.XXXXXX")
  win() { winepath -w "$1" 2>/dev/null; }
  printf 'rule X { condition: true }\n' >"$dir/rules.yar"
  printf 'out [*] nothing\n' >"$dir/clean"
  printf 'out Evil_Rule C:\\srv\\x.exe\n' >"$dir/hit"
  printf 'err error: can not open C:\\srv\\y\n' >"$dir/erring"
  local scanner rules reports
  scanner=$(win "$PWD/build-win/tools/fake_yr/fake_yr.exe")
  rules=$(win "$dir/rules.yar")
  reports=$(win "$dir/reports")
  local -a cases=(
    "0|$(win "$dir/clean")"
    "1|$(win "$dir/clean")|$(win "$dir/hit")"
    "2|$(win "$dir/hit")|$(win "$dir/erring")"
    "2|$(win "$dir/gone")"
  )
  local failed=0 entry want got
  for entry in "${cases[@]}" "64|--no-such-option" "64|--scanner=C:\\none.exe"; do
    IFS='|' read -r -a parts <<<"$entry"
    want=${parts[0]}
    set +e
    if [[ ${parts[1]} == --* ]]; then
      out=$(scripts/wine-run.sh "$prefix" build-win/src/qvr-scan.exe --rules "$rules" \
        --report-dir "$reports" "${parts[1]}" "$(win "$dir/clean")" 2>&1 </dev/null)
    else
      out=$(scripts/wine-run.sh "$prefix" build-win/src/qvr-scan.exe --scanner "$scanner" \
        --rules "$rules" --report-dir "$reports" "${parts[@]:1}" 2>&1 </dev/null)
    fi
    got=$?
    set -e
    if [[ $got != "$want" ]]; then
      echo "qvr-scan.exe ${parts[*]:1}: exit status $got, expected $want"
      echo "$out"
      failed=1
    fi
  done
  # Every scan case wrote both reports.
  if (($(find "$dir/reports" -name 'qvr_enterprise_report_*.json' | wc -l) != 4)); then
    echo "qvr-scan.exe: expected 4 JSON reports in $dir/reports"; ls -l "$dir/reports"
    failed=1
  fi
  rm -rf "$dir"
  return $failed
}
# qvr-scan.exe's own resources, read back as Explorer would: the version resource names it
# and CMake's version, the manifest asks for UTF-8, long paths and Windows 10, and it has
# the program's icon.
qvr_scan_resources() {
  local exe=build-win/src/qvr-scan.exe res version failed=0
  res=$(mktemp -d "${TMPDIR:-/tmp}/qvr-scan-res.XXXXXX")
  version=$(sed -n 's/^project(qvr_v2 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  wrestool -x --raw -t 16 "$exe" >"$res/version.bin" 2>/dev/null || true
  wrestool -x --raw -t 24 "$exe" >"$res/manifest.xml" 2>/dev/null || true
  wrestool -x -t 14 "$exe" >"$res/icon.ico" 2>/dev/null || true
  value() {
    strings -e l -n 1 "$res/version.bin" | awk -v key="$1" 'found { print; exit } $0 == key { found = 1 }'
  }
  local key want
  for key in FileVersion ProductVersion OriginalFilename InternalName; do
    case $key in
      OriginalFilename) want=qvr-scan.exe ;;
      InternalName) want=qvr-scan ;;
      *) want=$version ;;
    esac
    if [[ $(value "$key") != "$want" ]]; then
      echo "qvr-scan.exe's version resource: $key is '$(value "$key")', not '$want'"
      failed=1
    fi
  done
  local manifest needle
  manifest=$(tr -d '\r\n' <"$res/manifest.xml")
  for needle in \
    '<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8</activeCodePage>' \
    '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>' \
    '<requestedExecutionLevel level="asInvoker"' \
    '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>'; do
    if [[ $manifest != *"$needle"* ]]; then
      echo "qvr-scan.exe's manifest lacks $needle"
      failed=1
    fi
  done
  if ! icotool -l "$res/icon.ico" 2>/dev/null | grep -q -- '--width=256'; then
    echo "qvr-scan.exe has no icon up to 256 px"
    failed=1
  fi
  rm -rf "$res"
  return $failed
}

# A target folder holding two links to itself (Wine shows a Unix link as a plain folder, as
# Windows shows a junction to a program that follows it): the file count ends, and counts
# the one file, rather than walking round the loop until the depth limit.
qvr_scan_self_links() {
  local dir win out got json
  dir=$(mktemp -d "${TMPDIR:-/tmp}/qvr-scan-loop.XXXXXX")
  win() { winepath -w "$1" 2>/dev/null; }
  printf 'rule X { condition: true }\n' >"$dir/rules.yar"
  mkdir "$dir/loop"
  printf 'x\n' >"$dir/loop/file"
  ln -s . "$dir/loop/a"
  ln -s . "$dir/loop/b"
  set +e
  out=$(timeout 300 scripts/wine-run.sh "$prefix" build-win/src/qvr-scan.exe \
    --scanner "$(win "$PWD/build-win/tools/fake_yr/fake_yr.exe")" --rules "$(win "$dir/rules.yar")" \
    --report-dir "$(win "$dir/reports")" "$(win "$dir/loop")" 2>&1 </dev/null)
  got=$?
  set -e
  json=$(find "$dir/reports" -name 'qvr_enterprise_report_*.json' | head -n1)
  local failed=0
  if [[ $got != 0 || -z $json ]] || ! grep -q '"files_scanned": 1,' "$json"; then
    echo "qvr-scan.exe over a folder with two links to itself: status $got (124: it never ended)"
    echo "$out"
    [[ -n $json ]] && cat "$json"
    failed=1
  fi
  rm -rf "$dir"
  return $failed
}

if [[ -n $prefix ]]; then
  for check in qvr_scan_resources qvr_scan_self_links; do
    if $check; then
      echo "$check under Wine: passed"
    else
      echo "$check under Wine: FAILED"
      status=1
    fi
  done
fi
if [[ -n $prefix ]]; then
  if qvr_scan_statuses; then
    echo "qvr-scan.exe exit statuses under Wine: passed"
  else
    echo "qvr-scan.exe exit statuses under Wine: FAILED"
    status=1
  fi
fi
stop_wine
echo "Windows leg: $((SECONDS - windows_start)) s"
for name in "${second_try[@]}"; do
  if [[ -n $name ]]; then echo "Passed only on the second try (look for a race): $name"; fi
done

if [[ -n $wine_notes ]]; then
  echo
  echo "==== Wine would not start with the prefix(es) below ===="
  printf '%s' "$wine_notes"
fi
if [[ -z $prefix ]]; then
  # Wine itself would not run here (see above): that says nothing of the code under test,
  # so it is reported as not run rather than as failed.
  echo
  echo "==== The Windows tests did NOT run: Wine could not start on this machine ===="
  exit 77
fi
exit $status
