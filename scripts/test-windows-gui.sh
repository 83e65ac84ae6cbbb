#!/usr/bin/env bash
# The window for Windows: cross-built with Qt for mingw-w64, packed as the Windows download
# (qvr_v2-<version>-win64.zip, scripts/package-windows.sh), unpacked into a folder whose path
# holds a space and a non-ASCII letter, and driven from there under Wine, on an X display and
# a Wine prefix of its own whose PATH names nothing of ours, through its real controls
# (mouse clicks found by the buttons' colours, Alt+F4). Checks, in order:
#   0. the zip holds exactly the program, its logo, README.txt, Qt's three DLLs, the platform
#      plugin and the compiler runtime, every binary without debug information; the
#      executable's icon holds 16 to 256 px, its version resource names the product and
#      CMake's version, and its manifest declares longPathAware, asInvoker and Windows 10;
#   1. the window appears, and every DLL of the zip is one it loaded;
#   2. Start, with a prepared settings file (UTF-16LE with its byte-order mark, as Notepad and
#      PowerShell write it), scans two scripted targets; no window but ours
#      appears while the scanner runs (it gets no console window); the report holds the
#      matches with CR LF line breaks; the settings file is rewritten with CR LF;
#   3. closing the window ends the program;
#   4. Stop during a target that hangs ends the scanner (no fake_yr.exe left in Wine's
#      process list), and "Ready" follows;
#   5. a settings file that can't be read is said in the console as the window opens, with
#      the reason and the file, and stays as it was;
#   6. folders pasted into the target list are listed and saved with backslashes, and one
#      listed already in another spelling ('/', letter case, a trailing separator) is not
#      added again;
#   7. with the settings file read-only, a changed choice is said at Start to be saved per
#      user, and the next start says so again and scans what was chosen last.
# The console's text is read as a user copies it (Ctrl+A, Ctrl+C, through X's clipboard).
# A failed check fails the run and keeps a screenshot of the display in build-win-gui/.
# When Wine cannot start at all, the run says the checks did NOT run (exit status 77), which
# ./test reports as not run rather than failed.
# Exits 0 when every check passed, 77 when Wine could not start, 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-win-gui
leg_start=$SECONDS

echo
echo "==== The window for Windows (Qt for mingw-w64, under Wine) ===="
scripts/install_deps.sh --windows-gui
qt=$(scripts/build-qt-windows.sh)  # builds Qt once per machine, then only names its folder
echo "Qt for Windows: $qt"

# ---- Cross build --------------------------------------------------------------------------
# The toolchain counts only when a build folder is first configured: a new Qt, a new folder.
if [[ -f $out/CMakeCache.txt && $(cat "$out/qt-prefix" 2>/dev/null) != "$qt" ]]; then
  rm -rf "$out"
fi
mkdir -p "$out"
echo "$qt" >"$out/qt-prefix"
# Qt's toolchain finds Qt and its host tools, and hands the compilers to ours. -O1 without
# debug information, as for the core tests: it compiles in two thirds of the time.
cmake -S . -B "$out" --no-warn-unused-cli \
  -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" \
  -DQVR_BUILD_TESTS=OFF -DQVR_BUILD_BENCH=OFF >"$out/configure.log" ||
  { cat "$out/configure.log"; exit 1; }
cmake --build "$out" -j2 --target package_windows fake_yr
scanner=$(find "$out/tools" -name fake_yr.exe | head -n1)

# ---- The zip, as a Windows user gets it -----------------------------------------------------
# The one version: project(VERSION) in CMakeLists.txt.
version=$(sed -n 's/^project(qvr_v2 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ -n $version ]] || { echo "no project(VERSION) in CMakeLists.txt"; exit 1; }
zip_file=$out/qvr_v2-$version-win64.zip
zip_fail() {
  echo "FAILED (zip): $*"
  echo "Windows window leg: FAILED after $((SECONDS - leg_start)) s"
  exit 1
}
[[ -f $zip_file ]] || zip_fail "package_windows made no $zip_file"
top=qvr_v2-$version-win64
expected_files=$(printf '%s\n' README.txt cert_logo.png qvr_v2.exe qvr-scan.exe Qt6Core.dll Qt6Gui.dll \
  Qt6Widgets.dll libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll platforms/qwindows.dll |
  sed "s|^|$top/|" | sort)
zipped_files=$(unzip -Z1 "$zip_file" | grep -v '/$' | sort)
[[ $zipped_files == "$expected_files" ]] || zip_fail "the zip holds other files than expected:"$'\n'"$(
  diff <(echo "$expected_files") <(echo "$zipped_files"))"
echo "ok: the zip ($(stat -c %s "$zip_file") bytes) holds exactly the program and what it loads"

# Unpacked where a user might put it: a space and a non-ASCII letter in the path.
unpacked="$out/unpacked/Tést folder"
rm -rf "$out/unpacked"
mkdir -p "$unpacked"
unzip -q "$zip_file" -d "$unpacked"
app=$unpacked/$top
for binary in "$app"/*.exe "$app"/*.dll "$app"/platforms/*.dll; do
  if x86_64-w64-mingw32-objdump -h "$binary" | grep -q '\.debug'; then
    zip_fail "$(basename "$binary") carries debug information"
  fi
done
echo "ok: no binary in the zip carries debug information"

# The executable's resources, read back by icoutils.
exe=$app/qvr_v2.exe
res=$out/resources
rm -rf "$res"
mkdir -p "$res"
{ wrestool -x -t 14 "$exe" >"$res/icon.ico" 2>/dev/null && [[ -s $res/icon.ico ]]; } ||
  zip_fail "qvr_v2.exe has no icon"
icon_sizes=$(icotool -l "$res/icon.ico" | sed -n 's/.*--width=\([0-9]*\) --height=\1 .*/\1/p' |
  sort -n | tr '\n' ' ')
[[ $icon_sizes == "16 24 32 48 64 128 256 " ]] ||
  zip_fail "the executable's icon holds the sizes '$icon_sizes', not 16 to 256"
{ wrestool -x --raw -t 16 "$exe" >"$res/version.bin" 2>/dev/null && [[ -s $res/version.bin ]]; } ||
  zip_fail "qvr_v2.exe has no version resource"
# A value of the version resource's strings (UTF-16 there): the string after its key.
version_value() {
  strings -e l -n 1 "$res/version.bin" | awk -v key="$1" 'found { print; exit } $0 == key { found = 1 }'
}
for key in FileVersion ProductVersion; do
  [[ $(version_value "$key") == "$version" ]] ||
    zip_fail "the version resource's $key is '$(version_value "$key")', not CMake's $version"
done
[[ $(version_value ProductName) == "QVR v2 - Quarn Threat Hunter" ]] ||
  zip_fail "the version resource's ProductName is '$(version_value ProductName)'"
[[ -n $(version_value LegalCopyright) && -n $(version_value FileDescription) ]] ||
  zip_fail "the version resource lacks its copyright line or description"
# The numeric version Explorer compares: VS_FIXEDFILEINFO's file version after its signature.
hex=$(od -An -v -tx1 "$res/version.bin" | tr -d ' \n')
[[ $hex =~ bd04effe[0-9a-f]{8}([0-9a-f]{8})([0-9a-f]{8}) ]] || zip_fail "no fixed file version"
le32() { local h=$1; echo $((16#${h:6:2}${h:4:2}${h:2:2}${h:0:2})); }
ms=$(le32 "${BASH_REMATCH[1]}")
ls=$(le32 "${BASH_REMATCH[2]}")
fixed="$((ms >> 16)).$((ms & 0xffff)).$((ls >> 16)).$((ls & 0xffff))"
[[ $fixed == "$version.0" ]] || zip_fail "the fixed file version is $fixed, not CMake's $version.0"
{ wrestool -x --raw -t 24 "$exe" >"$res/manifest.xml" 2>/dev/null && [[ -s $res/manifest.xml ]]; } ||
  zip_fail "qvr_v2.exe has no manifest"
manifest=$(tr -d '\r\n' <"$res/manifest.xml")
for needle in \
  '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>' \
  '<requestedExecutionLevel level="asInvoker"' \
  '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' \
  "version=\"$version.0\""; do
  [[ $manifest == *"$needle"* ]] || zip_fail "the manifest lacks $needle"
done
echo "ok: the executable's icon holds 16-256 px, its version is $version, its manifest declares longPathAware"

# ---- Display, Wine and the helpers of the checks ------------------------------------------
convert=$(command -v convert-im6.q16 || command -v convert)
import=$(command -v import-im6.q16 || command -v import)
rm -f "$out"/failure*.png

xvfb_pid=""
app_pid=""
clip_pid=""
window_pid=""
temp_prefix=""
cleanup() {
  local pid
  for pid in $app_pid $window_pid $clip_pid; do kill "$pid" 2>/dev/null || true; done
  if [[ -n ${WINEPREFIX-} ]]; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
  fi
  if [[ -n $xvfb_pid ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  if [[ -n $temp_prefix ]]; then rm -rf "$temp_prefix"; fi
  return 0
}
trap cleanup EXIT

screenshot() { "$import" -window root "$1" 2>/dev/null || true; }
step="start"
fail() {
  echo "FAILED ($step): $*"
  screenshot "$out/failure-$step.png"
  echo "Screenshot of the display: $out/failure-$step.png"
  echo "Windows window leg: FAILED after $((SECONDS - leg_start)) s"
  exit 1
}

source "$root/scripts/xvfb.sh"
start_xvfb "$out"

# Wine as for the core tests: no crash debugger (a crash ends the program), no offer to
# install Mono or Gecko; the Unix names of our files are UTF-8 (the folder's é), and Wine's
# PATH is its own alone.
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
export LC_ALL=C.UTF-8
unset WINEPATH
# Fonts: DejaVu and the monochrome Symbola only, never the colour-emoji font, with which Qt
# 6.4's Windows font engine crashes under Wine before the first paint; it keeps the pictures
# the same on any machine as well. The prefix's registry (below) gives them the names of the
# fonts a Windows desktop shows.
export FONTCONFIG_FILE=$out/fonts.conf
cat >"$FONTCONFIG_FILE" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <dir>/usr/share/fonts/truetype/ancient-scripts</dir>
  <cachedir>$out/fontconfig-cache</cachedir>
</fontconfig>
EOF
# Windows' font names as Wine replacements (a family of that name made of the Debian font):
# the console's Consolas, the window's Segoe UI (Wine's Tahoma and dialog fonts, which it does
# not ship here, likewise), and the symbol fonts Windows draws the buttons' symbols with
# (U+23F9, U+1F4BE, U+1F4C2: Segoe UI Symbol and Segoe UI Emoji).
font_names() {
  cat <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Consolas"="DejaVu Sans Mono"
"Courier New"="DejaVu Sans Mono"
"Segoe UI"="DejaVu Sans"
"Tahoma"="DejaVu Sans"
"Arial"="DejaVu Sans"
"MS Shell Dlg"="DejaVu Sans"
"MS Shell Dlg 2"="DejaVu Sans"
"Segoe UI Symbol"="Symbola"
"Segoe UI Emoji"="Symbola"
REG
}

# Windows paths of the files the program and the scanner see (Wine's Z: is the root).
winpath() { printf 'Z:%s' "${1//\//\\}"; }
json_path() { local p; p=$(winpath "$1"); printf '%s' "${p//\\/\\\\}"; }

wine_log=$out/wine-start.log
start_wine() {
  export WINEPREFIX=$1
  mkdir -p "$WINEPREFIX" || return
  # A server left over from an interrupted run of this prefix would refuse the new one.
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  wineserver -p || return
  wine wineboot --init </dev/null || return
  wine cmd /c exit 0 </dev/null
}
wine_notes=""
try_prefix() {
  if start_wine "$1" >"$wine_log" 2>&1; then return 0; fi
  wine_notes+="---- what Wine printed (prefix $1) ----"$'\n'$(cat "$wine_log")$'\n'
  wine_notes+="---- the prefix's folder, owner and disk ----"$'\n'
  wine_notes+="uid $(id -u)"$'\n'$(ls -ld "$1" "$(dirname "$1")" 2>&1)$'\n'$(df -h "$1" 2>&1)$'\n'
  wineserver -k 2>/dev/null || true
  return 1
}
prefix_start=$SECONDS
if ! try_prefix "$out/wineprefix"; then
  temp_prefix=$(mktemp -d "${TMPDIR:-/tmp}/qvr-gui-wineprefix.XXXXXX")
  if ! try_prefix "$temp_prefix"; then
    printf '%s' "$wine_notes"
    echo
    echo "==== The window tests for Windows did NOT run: Wine could not start on this machine ===="
    exit 77
  fi
fi
font_names >"$out/fonts.reg"
wine regedit /S "$(winpath "$out/fonts.reg")" </dev/null >>"$wine_log" 2>&1 ||
  fail "the font names could not be put into the prefix's registry"
echo "Wine ready with the prefix $WINEPREFIX ($((SECONDS - prefix_start)) s)"
# The program must run from its own folder alone: nothing of ours (all of it lies on Z:, the
# Unix root) on the prefix's PATH.
wine_path=$(wine cmd /c echo %PATH% </dev/null 2>/dev/null | tr -d '\r')
[[ -n $wine_path && ${wine_path^^} != *"Z:"* ]] || fail "the prefix's PATH is '$wine_path'"
echo "ok: the prefix's PATH names nothing of ours ($wine_path)"
# The command-line twin starts from the unpacked folder as well.
cli_version=$(wine "$app/qvr-scan.exe" --version </dev/null 2>/dev/null | tr -d '\r') ||
  fail "qvr-scan.exe --version failed from the unpacked zip"
[[ $cli_version == "qvr-scan $version "* ]] || fail "qvr-scan.exe --version says '$cli_version'"
echo "ok: qvr-scan.exe from the unpacked zip answers --version ($cli_version)"


# The window and its parts, in screen coordinates. The buttons are found by their colours
# (Start green, Stop red; grey when disabled), so the checks do not depend on fonts or on
# where Wine places the window.
window=""
find_window() {
  window=$(xdotool search --onlyvisible --name '^QVR v2 - Quarn Threat Hunter' 2>/dev/null |
    head -n1) || true
  [[ -n $window ]]
}
# box_of <shot> <colour>: "x y w h" of the area of that colour in the window's top band
# (the control bar), or nothing.
box_of() {
  local geometry x y w h box
  geometry=$(xdotool getwindowgeometry --shell "$window" 2>/dev/null) || return 1
  eval "$geometry"  # X Y WIDTH HEIGHT
  x=$X y=$Y w=$WIDTH h=120
  box=$("$convert" "$1" -crop "${w}x${h}+${x}+${y}" +repage -fuzz 1% \
    -fill black +opaque "$2" -fill white -opaque "$2" -format '%@' info: 2>/dev/null) || return 1
  [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 1
  ((BASH_REMATCH[1] >= 40 && BASH_REMATCH[2] >= 15)) || return 1
  echo "$((x + BASH_REMATCH[3])) $((y + BASH_REMATCH[4])) ${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
}
start_green="#28a745"
stop_red="#dc3545"
shot=$out/shot.png
# wait_for <seconds> <what> <test...>: runs the test on fresh screenshots until it passes.
wait_for() {
  local limit=$1 what=$2 deadline
  shift 2
  deadline=$((SECONDS + limit))
  while ((SECONDS < deadline)); do
    screenshot "$shot"
    if "$@"; then return 0; fi
    sleep 0.2
  done
  fail "$what: not within $limit s"
}
start_enabled() { box_of "$shot" "$start_green" >/dev/null; }
stop_enabled() { box_of "$shot" "$stop_red" >/dev/null; }
idle() { start_enabled && ! stop_enabled; }
scanning() { stop_enabled && ! start_enabled; }
click_box() {
  local bx by bw bh
  read -r bx by bw bh <<<"$1"
  xdotool mousemove "$((bx + bw / 2))" "$((by + bh / 2))" click 1
  # Away again, so no hover colour or tooltip stays behind.
  xdotool mousemove 1399 899
}
press() {
  local box
  screenshot "$shot"
  box=$(box_of "$shot" "$1") || fail "the $2 button is not to be seen, or not enabled"
  click_box "$box"
}
# The status text's place: the start of the right panel's bottom row, below the Start
# button's left edge, between the console and the frame's lower edge (the label is 12 pt).
# A picture of it while scanning must differ from the one at start ("Ready"), so a wrong
# place cannot pass.
# The Start button's place is taken when the program starts, as the grey of a disabled button
# is not unique to it.
status_crop() {
  local bx by bw bh
  read -r bx by bw bh <<<"$start_box"
  eval "$(xdotool getwindowgeometry --shell "$window")"
  "$convert" "$shot" -crop "90x32+${bx}+$((Y + HEIGHT - 46))" +repage "$1"
}
same_image() { [[ $("$convert" "$1" "$2" -metric AE -compare -format '%[distortion]' info: 2>/dev/null) == 0 ]]; }

# The Windows processes of our prefix, as Wine's debugger lists them (Wine's tasklist lists
# nothing); the debugger is switched off only as the handler of crashes.
wine_tasks() {
  WINEDLLOVERRIDES="mscoree=d;mshtml=d" wine winedbg --command "info proc" 2>/dev/null |
    tr -d '\r'
}
scanner_running() { wine_tasks | grep -qi "'fake_yr\.exe'"; }

# A process that has ended but was not yet reaped still answers kill -0.
alive() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) && [[ $state != Z* ]]
}
# start_program [<Wine debug channels>]
start_program() {
  WINEDEBUG=${1:--all} wine "$app/qvr_v2.exe" -platform windows:fontengine=freetype </dev/null \
    >>"$out/program.log" 2>&1 &
  app_pid=$!
  local deadline=$((SECONDS + 90))
  until find_window; do
    alive "$app_pid" || fail "the program ended before its window appeared"
    ((SECONDS < deadline)) || fail "no window within 90 s"
    sleep 0.2
  done
  # The Unix process of the program itself (Wine may start it through start.exe).
  window_pid=$(xdotool getwindowpid "$window" 2>/dev/null) || fail "the window names no process"
  wait_for 30 "the window painted with Start enabled" idle
  start_box=$(box_of "$shot" "$start_green")
}
close_program() {
  xdotool windowfocus "$window" 2>/dev/null || true
  sleep 0.3
  xdotool key alt+F4
  local deadline=$((SECONDS + 30))
  while alive "$app_pid" || alive "$window_pid"; do
    ((SECONDS < deadline)) || fail "the program still runs 30 s after its window was closed"
    sleep 0.2
  done
  wait "$app_pid" || true
  app_pid="" window_pid=""
}

# ---- The case: two scripted targets, then one that hangs ----------------------------------
data=$out/case
rm -rf "$data"
mkdir -p "$data/reports"
: >"$data/rules.yar"
cat >"$data/first.script" <<'EOF'
out Evil_Loader C:\data\loader.exe
err warning: slow rule
sleep 1500
out Packed_Binary C:\data\tools\packed.dll
EOF
cat >"$data/second.script" <<'EOF'
out Doc_Rule C:\data\notes.txt
sleep 1500
out Evil_Loader D:\share\copy of loader.exe
EOF
cat >"$data/hang.script" <<'EOF'
out Stalled_Rule C:\data\stalled.exe
hang
EOF
settings=$app/qvr_yara_x_config.json
# Prepared by hand: one line, LF only; the program writes it anew at Start (in UTF-8 without
# a byte-order mark). --utf16: in UTF-16LE after its byte-order mark.
write_settings() {
  local targets="" t utf16=0
  if [[ $1 == --utf16 ]]; then utf16=1; shift; fi
  for t in "$@"; do targets+="${targets:+, }\"$(json_path "$data/$t")\""; done
  printf '{"yr_path": "%s", "yara_path": "%s", "targets": [%s], "output_dir": "%s"}\n' \
    "$(json_path "$scanner")" "$(json_path "$data/rules.yar")" "$targets" \
    "$(json_path "$data/reports")" >"$settings"
  if ((utf16)); then
    { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE "$settings"; } >"$settings.utf16"
    mv "$settings.utf16" "$settings"
  fi
}
# The file as the program writes it: two-space indent, CR LF, no line break at the end.
expected_settings() {
  local targets="" t sep=""
  for t in "$@"; do
    targets+="$sep    \"$(json_path "$data/$t")\""
    sep=$',\r\n'
  done
  printf '{\r\n  "yr_path": "%s",\r\n  "yara_path": "%s",\r\n  "targets": [\r\n%s\r\n  ],\r\n  "output_dir": "%s"\r\n}' \
    "$(json_path "$scanner")" "$(json_path "$data/rules.yar")" "$targets" \
    "$(json_path "$data/reports")"
}
reports() { find "$data/reports" -name 'qvr_enterprise_report_*.txt' | sort; }

step="window"
write_settings --utf16 first.script second.script
: >"$out/program.log"
start_program -all,+loaddll
echo "ok: the window appears"
# Wine names each DLL it loads; those of the zip must all be among them (nothing shipped that
# is not loaded), each from the unpacked folder.
loaded=$(grep -a 'trace:loaddll' "$out/program.log" | grep -a ': native' || true)
for dll in $(cd "$app" && find . -name '*.dll'); do
  grep -aF "$top" <<<"$loaded" | grep -aqiF "${dll##*/}\"" ||
    fail "the program did not load ${dll#./} from its folder (see program.log)"
done
echo "ok: every DLL of the zip is loaded, from the unpacked folder"
screenshot "$shot"
status_crop "$out/status-ready.png"
baseline=$(xdotool search --onlyvisible --maxdepth 1 --name '' 2>/dev/null | sort) || true

step="scan"
press "$start_green" Start
wait_for 10 "the scan started (Stop enabled, Start disabled)" scanning
status_crop "$out/status-scanning.png"
! same_image "$out/status-ready.png" "$out/status-scanning.png" ||
  fail "the status reads the same while scanning as at start (see status-*.png)"
# While the scanner runs: every new visible top-level window must be the program's own
# (Wine tags each with its process), never the scanner's console.
foreign=""
scan_deadline=$((SECONDS + 120))
while true; do
  screenshot "$shot"
  if idle; then break; fi
  for w in $(xdotool search --onlyvisible --maxdepth 1 --name '' 2>/dev/null); do
    grep -qx "$w" <<<"$baseline" && continue
    [[ $(xdotool getwindowpid "$w" 2>/dev/null) == "$window_pid" ]] && continue
    foreign+="$w ($(xdotool getwindowname "$w" 2>/dev/null)); "
  done
  [[ -z $foreign ]] || fail "a window not the program's appeared during the scan: $foreign"
  ((SECONDS < scan_deadline)) || fail "the scan did not end within 120 s"
done
screenshot "$out/after-scan.png"
"$import" -window "$window" "$out/window-after-scan.png" 2>/dev/null || true
echo "ok: Start scans; no other window appears while the scanner runs"

mapfile -t written < <(reports)
((${#written[@]} == 1)) || fail "expected one report, found ${#written[@]}"
report=${written[0]}
# Exactly, byte for byte, but for the duration's digits; no line break at the end.
printf '%s\r\n' \
  "========================================" \
  "QVR v2 - Quarn Threat Hunter Report" \
  "========================================" \
  "Targets       : 2" \
  "Files Scanned : 2" \
  "Files Matched : 4" \
  "Total Threats : 4" \
  "Duration      : 0:00:SS" \
  "========================================" \
  "" \
  "Threat Details:" \
  "[1] Rule: Evil_Loader | File: C:\\data\\loader.exe" \
  "[2] Rule: Packed_Binary | File: C:\\data\\tools\\packed.dll" \
  "[3] Rule: Doc_Rule | File: C:\\data\\notes.txt" \
  "[4] Rule: Evil_Loader | File: D:\\share\\copy of loader.exe" \
  "" \
  "Evidence:" \
  "File: C:\\data\\loader.exe" \
  "    Not read : no such file" \
  "  [1] Rule: Evil_Loader" \
  "File: C:\\data\\tools\\packed.dll" \
  "    Not read : no such file" \
  "  [2] Rule: Packed_Binary" \
  "File: C:\\data\\notes.txt" \
  "    Not read : no such file" \
  "  [3] Rule: Doc_Rule" \
  "File: D:\\share\\copy of loader.exe" \
  "    Not read : no such file" >"$out/report.expected"
# The scripted scanner's files are not on this machine: each is said not read.
printf '%s' "  [4] Rule: Evil_Loader" >>"$out/report.expected"
sed 's/^\(Duration      : 0:00:\)[0-5][0-9]\r$/\1SS\r/' "$report" >"$out/report.actual"
if ! cmp -s "$out/report.expected" "$out/report.actual"; then
  diff <(od -c "$out/report.expected") <(od -c "$out/report.actual") || true
  fail "the report $report is not the expected one (with CR LF line breaks)"
fi
echo "ok: the report holds the four matches and their evidence, with CR LF line breaks"

expected_settings first.script second.script >"$out/settings.expected"
if ! cmp -s "$out/settings.expected" "$settings"; then
  diff <(od -c "$out/settings.expected") <(od -c "$settings") || true
  fail "the settings file was not rewritten with CR LF and its Windows paths"
fi
echo "ok: the UTF-16 settings file was read, and is rewritten in UTF-8 with CR LF and backslash paths"

step="close"
close_program
echo "ok: closing the window ends the program"

step="stop"
write_settings hang.script
start_program
press "$start_green" Start
wait_for 10 "the scan started" scanning
deadline=$((SECONDS + 20))
until scanner_running; do
  ((SECONDS < deadline)) || { wine_tasks; fail "fake_yr.exe never showed in Wine's process list"; }
  sleep 0.2
done
press "$stop_red" Stop
wait_for 20 "Start enabled and Stop disabled again after Stop" idle
# The buttons change at the click ("Aborted"); "Ready" follows once the stopped job has
# written its reports, which under Wine may take a moment.
ready_again() {
  status_crop "$out/status-after-stop.png"
  same_image "$out/status-ready.png" "$out/status-after-stop.png"
}
wait_for 20 "the status reads \"Ready\" again after Stop (see status-*.png)" ready_again
if scanner_running; then
  wine_tasks
  fail "fake_yr.exe is still in Wine's process list after Stop"
fi
mapfile -t written < <(reports)
((${#written[@]} == 2)) || fail "the stopped scan wrote no report"
grep -q 'Stalled_Rule' "${written[1]}" || fail "the stopped scan's report lacks its match"
echo "ok: Stop ends the hanging scanner, writes the report, and \"Ready\" follows"
close_program

# ---- The settings and the target list as a Windows user meets them ---------------------------
# area_of <colour> left|right: "x y w h" of the area of exactly that colour in the left panel
# (390 px) or right of it: the target list (#0a0a0a) and the console (#080808) differ by 2.
area_of() {
  local geometry x y w h box
  screenshot "$shot"
  geometry=$(xdotool getwindowgeometry --shell "$window" 2>/dev/null) || return 1
  eval "$geometry"
  if [[ $2 == left ]]; then x=$X w=390; else x=$((X + 390)) w=$((WIDTH - 390)); fi
  y=$Y h=$HEIGHT
  box=$("$convert" "$shot" -crop "${w}x${h}+${x}+${y}" +repage -fill black +opaque "$1" \
    -fill white -opaque "$1" -format '%@' info: 2>/dev/null) || return 1
  [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 1
  ((BASH_REMATCH[1] >= 40 && BASH_REMATCH[2] >= 30)) || return 1
  echo "$((x + BASH_REMATCH[3])) $((y + BASH_REMATCH[4])) ${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
}
# click_near_bottom <box>: a click 12 px inside the box's lower left corner (no text there).
click_near_bottom() {
  local bx by bw bh
  read -r bx by bw bh <<<"$1"
  xdotool mousemove "$((bx + 12))" "$((by + bh - 12))" click 1
  xdotool mousemove 1399 899
}
# The console's whole text as the user copies it; CR LF read as LF.
console_text() {
  local box text="" deadline=$((SECONDS + 20))
  box=$(area_of "#080808" right) || fail "the console is not to be seen"
  while ((SECONDS < deadline)); do
    xdotool windowfocus "$window" 2>/dev/null || true
    click_near_bottom "$box"
    xdotool key ctrl+a
    sleep 0.3
    xdotool key ctrl+c
    sleep 0.5
    text=$(timeout 5 xclip -o -selection clipboard 2>/dev/null | tr -d '\r') || text=""
    [[ $text == *"QVR v2 - Quarn Threat Hunter"* ]] && break
  done
  printf '%s' "$text"
}
# paste_targets <line>...: the lines put on X's clipboard, then Ctrl+V in the target list.
paste_targets() {
  local box
  [[ -z $clip_pid ]] || { kill "$clip_pid" 2>/dev/null || true; wait "$clip_pid" 2>/dev/null || true; }
  printf '%s\n' "$@" | xclip -i -quiet -selection clipboard >/dev/null 2>&1 &
  clip_pid=$!
  sleep 0.5
  box=$(area_of "#0a0a0a" left) || fail "the target list is not to be seen"
  xdotool windowfocus "$window" 2>/dev/null || true
  click_near_bottom "$box"
  xdotool key ctrl+v
  sleep 1
}
# Forward slashes, as a path typed or copied from elsewhere may have them.
slashed() { printf 'Z:%s' "$1"; }
# Choices saved per user by an earlier run would stand in for a file beside the program.
per_user_dirs() { find "$WINEPREFIX/drive_c/users" -ipath '*/AppData/Local/qvr_v2' -type d 2>/dev/null; }
clear_per_user() { per_user_dirs | while read -r d; do rm -rf "$d"; done; }

step="unread-settings"
clear_per_user
printf '{"yr_path": "%s", ' "$(json_path "$scanner")" >"$settings"
cp "$settings" "$out/settings.unread"
start_program
text=$(console_text)
notice="[!] The settings file was not read (it is not valid JSON: "
[[ $text == *"$notice"* ]] || fail "the window opened without saying the settings file was not read: $text"
[[ $text == *"; it is kept as it is until the next save: $(winpath "$settings")"* ]] ||
  fail "the notice does not name the settings file: $text"
close_program
cmp -s "$out/settings.unread" "$settings" || fail "the unread settings file was changed by closing"
echo "ok: a settings file that can't be read is said as the window opens, with its reason and path"

step="same-folder"
mkdir -p "$data/dir" "$data/other"
write_settings dir
start_program
paste_targets "$(slashed "$data/DIR/")" "$(slashed "$data/other")"
close_program
expected_settings dir other >"$out/settings.expected"
if ! cmp -s "$out/settings.expected" "$settings"; then
  diff <(od -c "$out/settings.expected") <(od -c "$settings") || true
  fail "pasted targets: not saved once each with backslashes (see the settings file)"
fi
echo "ok: a pasted folder is kept with backslashes; the same folder in another spelling is not added twice"

step="read-only-settings"
clear_per_user
write_settings first.script
chmod a-w "$settings"
cp "$settings" "$out/settings.read-only"
start_program
paste_targets "$(slashed "$data/second.script")"
press "$start_green" Start
wait_for 10 "the scan started" scanning
wait_for 120 "the scan ended" idle
text=$(console_text)
[[ $text == *"[!] The settings could not be saved beside the program ("*"); saved for this user instead: "* ]] ||
  fail "Start did not say the choice was saved per user: $text"
close_program
start_program
text=$(console_text)
[[ $text == *"[!] The settings file beside the program is read-only: $(winpath "$settings"); the choices saved last were read from: "* ]] ||
  fail "the next start did not say where the choices saved last came from: $text"
press "$start_green" Start
wait_for 10 "the scan started" scanning
wait_for 120 "the scan ended" idle
close_program
last_report=$(reports | tail -n1)
grep -q '^Targets       : 2' "$last_report" ||
  fail "the next start did not scan the targets chosen last: $(head -n 6 "$last_report")"
cmp -s "$out/settings.read-only" "$settings" || fail "the read-only settings file was changed"
chmod u+w "$settings"
echo "ok: a choice the read-only settings file can't take is said to be saved per user, and is what the next start scans"

echo "Windows window leg: passed in $((SECONDS - leg_start)) s"
