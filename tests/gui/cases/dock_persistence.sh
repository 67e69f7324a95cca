# Real X input in runs without a script: a right click on the Files tab and
# a click on "Move to Bottom Panel" move Files to the bottom panel; after
# SIGTERM session.json holds it, and a second run restores that layout and
# writes the file back unchanged.
source "$(dirname "$0")/../lib.sh"
command -v xdotool > /dev/null || fail "no xdotool (scripts/install-deps)"
program=${NORVALEN_BIN:-$gui_dir/../../build/norvalen}

config=$case_dir/config
mkdir -p "$config" "$case_dir/xdg/config" "$case_dir/xdg/data" "$case_dir/xdg/cache" "$case_dir/xdg/state"
printf '%s\n' '{"cursor_blink": false, "check_for_updates": false}' > "$config/settings.json"
# Not a first start after an upgrade: no What's New page over the docks.
"$program" --version > "$config/last-version" || fail "no version from $program"
export NORVALEN_CONFIG_DIR=$config NORVALEN_RENDERER=software
export XDG_CONFIG_HOME=$case_dir/xdg/config XDG_DATA_HOME=$case_dir/xdg/data
export XDG_CACHE_HOME=$case_dir/xdg/cache XDG_STATE_HOME=$case_dir/xdg/state
unset NORVALEN_AUTOMATION NORVALEN_FRAME_STATS NORVALEN_DEV

# The probe finds the program's window, gives it input relative to the
# window, lets the session settle and ends the program with SIGTERM. The
# program writes session.json once its layout has settled: the first write
# says the docks are drawn, the next one that the move took.
window='wid=$(xdotool search --sync --onlyvisible --name Norvalen | head -1); pid=$(xdotool getwindowpid "$wid")'
files_at_bottom='python3 -c "import json,sys; sys.exit(0 if \"Files\" in json.load(open(sys.argv[1]))[\"layout\"][\"bottom\"][\"items\"] else 1)" "$NORVALEN_CONFIG_DIR/session.json" 2>/dev/null'
move='for _ in $(seq 1 1200); do [ -s "$NORVALEN_CONFIG_DIR/session.json" ] && break; sleep 0.1; done
  xdotool mousemove --window "$wid" 26 66 click 3; sleep 1;
  xdotool mousemove --window "$wid" 66 114 click 1;
  for _ in $(seq 1 1200); do '"$files_at_bottom"' && break; sleep 0.1; done'
run_probe() {
  local name=$1 probe=$2
  mkdir -p "$case_dir/$name"
  NV_GUI_RUN_DIR=$case_dir/$name/xvfb "$gui_dir/run_under_xvfb.sh" \
    "$gui_dir/with_probe.sh" "$case_dir/$name" "$probe" "$program" 2> "$case_dir/$name/stderr"
  status=$?
  echo "--- $name: exit $status"
  cat "$case_dir/$name/stderr" "$case_dir/$name/probe.err" 2> /dev/null
  [ "$(cat "$case_dir/$name/probe.status")" = 0 ] || fail "$name: the probe failed"
}

run_probe first "$window; $move; kill -TERM \"\$pid\""
expect_status 0 first
session=$config/session.json
[ -s "$session" ] || fail "no session.json after the first run"
bottom=$(racket -e "(require json)
  (define l (hash-ref (call-with-input-file \"$session\" read-json) 'layout))
  (define (names d) (hash-ref (hash-ref l d) 'items))
  (write (list (names 'left) (names 'bottom) (hash-ref (hash-ref l 'bottom) 'active) (hash-ref (hash-ref l 'bottom) 'open)))")
[ "$bottom" = '(("Outline" "Search") ("Problems" "Files") 1 #t)' ] || fail "layout after the move: $bottom"
cp "$session" "$case_dir/session-first.json"

# The second run writes session.json once its restored layout has settled:
# the probe ends it after that write (the file replaced or touched).
written=$(stat -c '%i %y' "$session")
rewritten='for _ in $(seq 1 1200); do [ "$(stat -c "%i %y" "$NORVALEN_CONFIG_DIR/session.json")" != "'"$written"'" ] && break; sleep 0.1; done'
run_probe second "$window; $rewritten; kill -TERM \"\$pid\""
expect_status 0 second
[ "$(stat -c '%i %y' "$session")" != "$written" ] || fail "the second run never wrote session.json"
cmp "$case_dir/session-first.json" "$session" || fail "the second run changed session.json"
echo PASS
