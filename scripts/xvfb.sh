# Sourced by the legs that show a window. start_xvfb <folder>: an X server of its own, on a
# free display number that -displayfd makes it take and tell; sets xvfb_pid (for the
# caller's clean-up) and DISPLAY. Calls the caller's fail on error.
start_xvfb() {
  local out=$1 i
  : >"$out/xvfb-display"
  Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$out/xvfb-display" \
    >"$out/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for ((i = 0; i < 100; i++)); do
    [[ -s $out/xvfb-display ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$out/xvfb.log"; fail "Xvfb did not start"; }
    sleep 0.1
  done
  [[ -s $out/xvfb-display ]] || fail "Xvfb named no display within 10 s"
  export DISPLAY=:$(head -n1 "$out/xvfb-display")
  unset WAYLAND_DISPLAY QT_QPA_PLATFORM
}
