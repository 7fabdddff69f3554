# SIGHUP, SIGINT and SIGTERM end the run as closing the window does: exit code 0, and the
# state files written once, whole, with no temporary file left beside them.
source "$(dirname "$0")/lib.sh"

start_xvfb 640x480x24
for sig in HUP INT TERM; do
  make_tree
  res="$WORK/run/resource"
  printf 'CVAR:post_glow 0\nUI:filter glow\n' > "$res/ui_state.ini"
  : > "$res/demo.segments"
  start_demo -debug
  wait_window
  kill -s "$sig" "$DEMO_PID"
  wait_demo
  [ "$RC" = 0 ] || fail "SIG$sig gave exit code $RC"
  saves="$(grep -c 'Saved segments definition to' "$WORK/out.txt" || true)"
  [ "$saves" = 1 ] || fail "SIG$sig: the segments were saved $saves times"
  # The default table: 32 segments of 12 slots.
  lines="$(wc -l < "$res/demo.segments")"
  [ "$lines" = 384 ] || fail "SIG$sig: demo.segments has $lines lines"
  grep -qxF 'CVAR:post_glow 0' "$res/ui_state.ini" || fail "SIG$sig: ui_state.ini not written back"
  grep -qxF 'UI:filter glow' "$res/ui_state.ini" || fail "SIG$sig: ui_state.ini lost its filter"
  leftovers="$(find "$res" -name '*.tmp-*' | wc -l)"
  [ "$leftovers" = 0 ] || fail "SIG$sig: temporary files left: $(find "$res" -name '*.tmp-*')"
done
echo "signals: ok"
