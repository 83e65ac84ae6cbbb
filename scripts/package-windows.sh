#!/usr/bin/env bash
# Makes the Windows download, qvr_v2-<version>-win64.zip, from the Qt-for-mingw-w64 cross
# build: one folder qvr_v2-<version>-win64\ holding the program and all it loads (Qt's DLLs,
# the platform plugin, the compiler runtime), the logo and a README.txt; nothing else (no
# test programs, no debug information: every binary is stripped). The CMake target
# package_windows of a cross build runs it.
#
#   scripts/package-windows.sh --exe <qvr_v2.exe> --cli <qvr-scan.exe> \
#                              --qt <Qt for mingw prefix> --version <x.y.z> \
#                              --out <folder for the zip>
# Prints the zip's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

exe="" cli="" qt="" version="" out=""
while (($#)); do
  case $1 in
    --exe) exe=$2 ;;
    --cli) cli=$2 ;;
    --qt) qt=$2 ;;
    --version) version=$2 ;;
    --out) out=$2 ;;
    *) echo "package-windows.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
[[ -f $exe && -f $cli && -d $qt && -n $version && -n $out ]] || {
  echo "usage: package-windows.sh --exe <qvr_v2.exe> --cli <qvr-scan.exe> --qt <prefix> --version <x.y.z> --out <folder>" >&2
  exit 2
}

triplet=x86_64-w64-mingw32
name=qvr_v2-$version-win64
mkdir -p "$out"
out=$(cd "$out" && pwd)
stage=$(mktemp -d "${TMPDIR:-/tmp}/qvr-package.XXXXXX")
trap 'rm -rf "$stage"' EXIT
dir=$stage/$name
mkdir -p "$dir/platforms"

# The program and its logo. Qt's PNG reader is part of Qt6Gui and the window's style
# (Fusion) part of Qt6Widgets: no image-format or style plugin is loaded.
cp "$exe" "$dir/qvr_v2.exe"
# The command-line twin, for the Task Scheduler and fleet tools; it needs no Qt.
cp "$cli" "$dir/qvr-scan.exe"
cp "$root/assets/cert_logo.png" "$dir/"
cp "$qt"/bin/Qt6{Core,Gui,Widgets}.dll "$dir/"
cp "$qt/plugins/platforms/qwindows.dll" "$dir/platforms/"
# The runtime of the -posix compilers that built Qt (the program links it statically).
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  cp "$("$triplet-g++-posix" -print-file-name="$dll")" "$dir/"
done
find "$dir" \( -name '*.exe' -o -name '*.dll' \) -exec "$triplet-strip" --strip-unneeded {} +

# CR LF: it is read with Notepad.
sed 's/$/\r/' >"$dir/README.txt" <<TEXT
QVR v2 - Quarn Threat Hunter $version (Windows, 64-bit)
=========================================================

A desktop front-end to the YARA-X scanner: pick the scanner yr.exe, a rule file or folder,
the files and folders to scan and a report folder; Start scans them, shows every match in
the console and writes a text and a JSON report into the report folder.

Running it
----------
1. Unzip this folder anywhere (your Desktop, C:\\Tools, a USB stick) and keep its files
   together: the program needs the DLLs and the platforms folder beside it.
2. Start qvr_v2.exe. Nothing is installed; delete the folder to remove it.
3. The scanner is not included: download yr.exe from the YARA-X releases,
     https://github.com/VirusTotal/yara-x/releases
   (the archive for Windows on x86_64), unzip it, and pick yr.exe with the window's first
   Browse button.

Settings
--------
Your choices are kept in qvr_yara_x_config.json beside qvr_v2.exe when that folder can be
written (a portable copy), otherwise (for example under C:\\Program Files) in
%LOCALAPPDATA%\\qvr_v2\\qvr_yara_x_config.json.

Reports are named qvr_enterprise_report_<date>_<time>.txt and .json, in the report folder
you chose.

Scans without the window
------------------------
qvr-scan.exe runs the same scan from a command prompt, the Task Scheduler or a fleet tool:
  qvr-scan.exe --scanner C:\Tools\yr.exe --rules C:\Rules --report-dir C:\Reports C:\Users
It prints the console's lines and the report paths; its exit status is 0 (no threats),
1 (threats found), 2 (incomplete), 3 (stopped), 64 (bad usage) or 74 (reports not written).
qvr-scan.exe --help says more.

Qt is used under the terms of the GNU LGPL version 3; the Qt DLLs in this folder can be
replaced by other builds of Qt 6 of the same version.
TEXT

zip_file=$out/$name.zip
rm -f "$zip_file"
# -X: no Unix owners or extra times, only what a Windows unzip uses.
(cd "$stage" && zip -q -r -X -9 "$zip_file" "$name")
echo "$zip_file"
