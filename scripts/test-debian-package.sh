#!/usr/bin/env bash
# The Debian package as a user gets it: built from the native build folder with CPack,
# checked by lintian (no error; its warnings are listed), installed with apt-get, started
# from PATH on an X display of its own, and removed again. Checks, in order:
#   1. the package holds the program, its logo, the desktop entry and the icons;
#   2. lintian reports no error;
#   3. `apt-get install ./qvr-v2_<version>_amd64.deb` installs it with its dependencies;
#   4. `qvr_v2`, found on PATH, opens its window, and the window shows the logo: a picture of
#      it differs from one taken with the installed logo moved away; no settings file is
#      written beside the program (/usr/bin);
#   5. `apt-get remove --purge` takes it away again.
# Needs root (it installs a package); exits 77 (not run) without it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}
out=$root/$build/package-test
leg_start=$SECONDS

if ((EUID != 0)); then
  echo "The Debian package test installs a package: it needs root. NOT RUN."
  exit 77
fi
scripts/install_deps.sh --package

# ---- Build and look inside ----------------------------------------------------------------
cmake -S . -B "$build" >/dev/null
# cpack builds what it installs first.
(cd "$build" && cpack -G DEB >cpack.log) || { cat "$build/cpack.log"; exit 1; }
version=$(sed -n 's/^project(qvr_v2 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=$root/$build/qvr-v2_${version}_amd64.deb
[[ -f $deb ]] || { echo "FAILED: cpack made no $deb"; exit 1; }
echo "Package: $deb ($(stat -c %s "$deb") bytes)"

fail() {
  echo "FAILED: $*"
  echo "Debian package test: FAILED after $((SECONDS - leg_start)) s"
  exit 1
}
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/qvr_v2 ./usr/bin/qvr-scan ./usr/share/qvr_v2/cert_logo.png \
  ./usr/share/applications/qvr_v2.desktop ./usr/share/doc/qvr-v2/copyright \
  ./usr/share/icons/hicolor/256x256/apps/qvr_v2.png ./usr/share/icons/hicolor/16x16/apps/qvr_v2.png; do
  grep -qx -- "$path" <<<"$contents" || fail "the package lacks $path"
done
echo "ok: the package holds the program, qvr-scan, the logo, the desktop entry and the icons"

lintian_out=$(lintian --tag-display-limit 0 "$deb" 2>/dev/null) || true
if grep -q '^E:' <<<"$lintian_out"; then
  echo "$lintian_out"
  fail "lintian reports errors"
fi
if [[ -n $lintian_out ]]; then
  echo "lintian's warnings and notes:"
  echo "$lintian_out"
fi
echo "ok: lintian reports no error"

# ---- Install, start, remove ---------------------------------------------------------------
xvfb_pid=""
app_pid=""
logo=/usr/share/qvr_v2/cert_logo.png
installed=""
cleanup() {
  if [[ -n $app_pid ]]; then kill "$app_pid" 2>/dev/null || true; fi
  if [[ -n $xvfb_pid ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  if [[ -f $out/logo-aside.png && ! -f $logo ]]; then mv "$out/logo-aside.png" "$logo"; fi
  if [[ -n $installed ]]; then
    DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -q qvr-v2 >/dev/null 2>&1 || true
  fi
}
trap cleanup EXIT

rm -rf "$out"
mkdir -p "$out/home"
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -q "$deb" >"$out/apt-install.log" 2>&1 || {
  cat "$out/apt-install.log"
  fail "apt-get could not install the package"
}
installed=yes
program=$(command -v qvr_v2) || fail "qvr_v2 is not on PATH after the install"
[[ $program == /usr/bin/qvr_v2 ]] || fail "qvr_v2 on PATH is $program, not the package's"
[[ $(qvr-scan --version) == "qvr-scan $version "* ]] || fail "qvr-scan --version: $(qvr-scan --version 2>&1)"
echo "ok: apt-get installs the package; qvr_v2 and qvr-scan are on PATH"

source "$root/scripts/xvfb.sh"
start_xvfb "$out"
unset XDG_CONFIG_HOME

import=$(command -v import-im6.q16 || command -v import)
convert=$(command -v convert-im6.q16 || command -v convert)
# photograph <file>: starts the installed program as a user would (from PATH, a home of its
# own), waits for its window, lets it paint, takes a picture of it and ends it.
photograph() {
  HOME=$out/home qvr_v2 >>"$out/program.log" 2>&1 &
  app_pid=$!
  local window="" deadline=$((SECONDS + 60))
  until window=$(xdotool search --onlyvisible --name '^QVR v2 - Quarn Threat Hunter' 2>/dev/null |
    head -n1) && [[ -n $window ]]; do
    kill -0 "$app_pid" 2>/dev/null || { cat "$out/program.log"; fail "qvr_v2 ended before its window appeared"; }
    ((SECONDS < deadline)) || fail "no window of qvr_v2 within 60 s"
    sleep 0.2
  done
  sleep 2
  "$import" -window "$window" "$1" || fail "no picture of the window"
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
}
photograph "$out/with-logo.png"
mv "$logo" "$out/logo-aside.png"
photograph "$out/without-logo.png"
mv "$out/logo-aside.png" "$logo"
differing=$("$convert" "$out/with-logo.png" "$out/without-logo.png" -metric AE -compare \
  -format '%[distortion]' info: 2>/dev/null) || true
# The logo badge alone is 48 x 48 pixels; the console's watermark many more.
((${differing%.*} > 1000)) ||
  fail "the window looks the same without the installed logo ($differing pixels differ): the logo was not found"
echo "ok: qvr_v2 from PATH opens its window with the logo ($differing pixels differ without it)"
[[ ! -e /usr/bin/qvr_yara_x_config.json ]] || fail "the program wrote its settings into /usr/bin"

apt-get remove --purge -y -q qvr-v2 >"$out/apt-remove.log" 2>&1 || {
  cat "$out/apt-remove.log"
  fail "apt-get could not remove the package"
}
installed=""
[[ ! -e /usr/bin/qvr_v2 && ! -e /usr/bin/qvr-scan && ! -e /usr/share/qvr_v2 ]] ||
  fail "files left after the removal"
echo "ok: apt-get removes the package"
echo "Debian package test: passed in $((SECONDS - leg_start)) s"
