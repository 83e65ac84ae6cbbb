#!/usr/bin/env bash
# Builds Qt (Core, Gui, Widgets and the Windows platform plugin) for 64-bit Windows with
# Debian's mingw-w64 posix compilers, from Debian's own qt6-base source, into a cache folder
# outside the clone; a later run finds it there and builds nothing.
#
#   build-qt-windows.sh            builds when needed; prints the Qt install folder last
#   build-qt-windows.sh --prefix   prints the folder only, builds nothing; fails when absent
#
# The folder is keyed by the Qt version and everything that shapes the build (the switches
# below, the compiler's version, this recipe's own version), so a changed recipe builds anew
# beside the old one. QVR_QT_CACHE names the cache folder (default ~/.cache/qvr).
# A build is made in a temporary folder and moved into place only when it has installed
# completely: an interrupted build leaves nothing that a later run could take for finished.
# The host tools (moc, rcc, uic) are Debian's installed Qt, which must be the same version.
set -euo pipefail

# Bumped when the recipe changes in a way the switches below do not show.
recipe=1
triplet=x86_64-w64-mingw32
jobs=${QVR_JOBS:-2}

host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null) || {
  echo "build-qt-windows.sh: Debian's qt6-base-dev is not installed (the host Qt)" >&2
  exit 1
}
qt_version=${host_version#*:}
qt_version=${qt_version%%+*}
qt_version=${qt_version%%-*}

# Only what the window needs; the third-party libraries come from Qt's own copies, so the
# DLLs depend on nothing but Windows and the compiler's runtime.
switches=(
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF
  -DFEATURE_opengl=OFF -DINPUT_opengl=no
  -DFEATURE_printsupport=OFF -DFEATURE_testlib=OFF -DFEATURE_concurrent=OFF
  -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF -DFEATURE_zstd=OFF -DFEATURE_icu=OFF
  -DFEATURE_jpeg=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_freetype=OFF
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_textmarkdownreader=OFF
  # Debian's repacked source has no src/3rdparty/wintab, which tablet events need.
  -DFEATURE_tabletevent=OFF
  # Without Direct2D the platform plugin links only when DirectWrite 3 is off as well.
  -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF
)

compiler_version=$("$triplet-g++-posix" --version | head -n1)
key=$(printf '%s\n' "$recipe" "$host_version" "$compiler_version" "${switches[@]}" |
  sha256sum | cut -c1-12)
cache=${QVR_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qvr}
prefix=$cache/qt6-mingw-$qt_version-$key

if [[ ${1-} == --prefix ]]; then
  [[ -f $prefix/.complete ]] || exit 1
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache"
# Two runs at once (two clones on one machine): the second waits and takes the first's.
exec 9>"$prefix.lock"
flock 9
if [[ -f $prefix/.complete ]]; then
  echo "$prefix"
  exit 0
fi

echo "Building Qt $qt_version for Windows into $prefix (once per machine; about an hour on 2 cores)" >&2
started=$SECONDS
# What an interrupted build of this recipe left behind (we hold its lock, so none runs).
rm -rf "$cache/.qt6-mingw-$key-build."*
work=$(mktemp -d "$cache/.qt6-mingw-$key-build.XXXXXX")
# The logs outlive the temporary folder, so a failed build can be read afterwards.
keep_logs() {
  local log
  for log in "$work"/*.log; do
    if [[ -f $log ]]; then cp "$log" "$prefix.${log##*/}"; fi
  done
  rm -rf "$work"
}
trap keep_logs EXIT
cd "$work"

# The source of exactly the host Qt's version, through apt, which needs the deb-src
# entries of the Debian archive this machine uses.
if ! apt-get source --print-uris "qt6-base=$host_version" >/dev/null 2>&1; then
  echo "Adding deb-src entries for Debian's archive and updating the lists" >&2
  sources=/etc/apt/sources.list.d/debian.sources
  if [[ -f $sources ]]; then
    # The same archives and suites as the binary packages, as source entries.
    sed -e 's/^Types:.*/Types: deb-src/' "$sources" >/etc/apt/sources.list.d/qvr-deb-src.sources
  else
    grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' \
      >/etc/apt/sources.list.d/qvr-deb-src.list
  fi
  apt-get update -q >&2
fi
mkdir src
(cd src && apt-get source -q "qt6-base=$host_version" >&2)
source_dir=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)
[[ -n $source_dir ]] || { echo "build-qt-windows.sh: apt-get source gave no folder" >&2; exit 1; }

# A toolchain of its own: the Qt build must not change when the project's does.
cat >toolchain.cmake <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $triplet-gcc-posix)
set(CMAKE_CXX_COMPILER $triplet-g++-posix)
set(CMAKE_RC_COMPILER $triplet-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triplet)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

# Configured for its final folder and installed into a staging copy of it, so the installed
# package files name the folder Qt will be used from.
cmake -S "$source_dir" -B build -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  "${switches[@]}" >configure.log 2>&1 || {
  tail -n 40 configure.log >&2
  echo "build-qt-windows.sh: configuring Qt failed (log above)" >&2
  exit 1
}
echo "Qt configured ($((SECONDS - started)) s); building with $jobs jobs" >&2
cmake --build build -j "$jobs" >build.log 2>&1 || {
  tail -n 40 build.log >&2
  echo "build-qt-windows.sh: building Qt failed (log above)" >&2
  exit 1
}
DESTDIR="$work/stage" cmake --install build >install.log 2>&1 || {
  tail -n 40 install.log >&2
  echo "build-qt-windows.sh: installing Qt failed (log above)" >&2
  exit 1
}
touch "$work/stage$prefix/.complete"
rm -rf "$prefix"  # a leftover without .complete
mv "$work/stage$prefix" "$prefix"
echo "Qt $qt_version for Windows built in $((SECONDS - started)) s" >&2
echo "$prefix"
