# The window shell, outside automation: the window names its application id
# in WM_CLASS; moved and resized (xdotool), then closed, it opens at that
# geometry next time; NORVALEN_FRAME_STATS=cause prints why frames were
# drawn. An automation window is kept below the others and leaves the stored
# geometry alone.
source "$(dirname "$0")/../lib.sh"
program=${NORVALEN_BIN:-$gui_dir/../../build/norvalen}
config=$case_dir/config
mkdir -p "$config" "$case_dir/xdg/config" "$case_dir/xdg/data" "$case_dir/xdg/cache" "$case_dir/xdg/state"
printf '{"cursor_blink": false}\n' > "$config/settings.json"
"$program" --version > "$config/last-version" || fail "no version from the program"

# Waits for the mapped window; sets $wid.
find_window='for i in $(seq 1 300); do
  wid=$(xdotool search --name "^Norvalen$" 2>/dev/null | head -n 1)
  [ -n "$wid" ] && xwininfo -id "$wid" 2>/dev/null | grep -q "Map State: IsViewable" && break
  sleep 0.1
done
[ -n "$wid" ] || { echo "no window" >&2; exit 1; }'
# The window geometry as "X,Y WxH".
geometry='info=$(xwininfo -id "$wid")
echo "$(sed -n "s/^ *Absolute upper-left X: *//p" <<< "$info"),$(sed -n "s/^ *Absolute upper-left Y: *//p" <<< "$info") $(sed -n "s/^ *Width: //p" <<< "$info")x$(sed -n "s/^ *Height: //p" <<< "$info")"'
# The window closes as on a close request: SDL turns SIGTERM into a quit.
close='pid=$(xprop -id "$wid" _NET_WM_PID | sed -n "s/.* = //p")
kill -TERM "$pid"'

# Runs the program without a script under its own X server, with a probe.
run_plain() {
  local name=$1 probe=$2
  run=$case_dir/$name
  mkdir -p "$run"
  (unset NORVALEN_AUTOMATION NORVALEN_DEV
   export NORVALEN_CONFIG_DIR=$config NORVALEN_RENDERER=software NORVALEN_FRAME_STATS=cause
   export XDG_CONFIG_HOME=$case_dir/xdg/config XDG_DATA_HOME=$case_dir/xdg/data
   export XDG_CACHE_HOME=$case_dir/xdg/cache XDG_STATE_HOME=$case_dir/xdg/state
   NV_GUI_RUN_DIR=$run/xvfb "$gui_dir/run_under_xvfb.sh" "$gui_dir/with_probe.sh" "$run" "$probe" "$program") \
    2> "$run/stderr" > /dev/null
  status=$?
  err=$(cat "$run/stderr")
  echo "--- $name: exit $status"
  grep -v '^repaint cause' "$run/stderr"
}

run_plain moved "$find_window
xprop -id \"\$wid\" WM_CLASS
xdotool windowmove \"\$wid\" 150 120 windowsize \"\$wid\" 1100 700
for i in \$(seq 1 100); do
  g=\$($geometry); [ \"\$g\" = '150,120 1100x700' ] && break; sleep 0.1
done
echo \"\$g\"
# The window's events reach the program in order: once it has drawn a frame
# for a pointer move made after the resize, it has seen the new geometry.
moves=\$(grep -c '^repaint cause: pointer moved' \"$case_dir/moved/stderr\")
xdotool mousemove --window \"\$wid\" 40 40
for i in \$(seq 1 300); do
  [ \"\$(grep -c '^repaint cause: pointer moved' \"$case_dir/moved/stderr\")\" -gt \"\$moves\" ] &&
    { echo 'pointer frame'; break; }
  sleep 0.1
done
$close"
expect_status 0 moved
grep -q 'WM_CLASS(STRING) = "dev.ovrel.norvalen", "dev.ovrel.norvalen"' "$run/probe.out" ||
  fail "moved: WM_CLASS is not the application id: $(cat "$run/probe.out" "$run/probe.err")"
grep -qx '150,120 1100x700' "$run/probe.out" || fail "moved: the window did not move: $(cat "$run/probe.out")"
grep -qx 'pointer frame' "$run/probe.out" || fail "moved: no frame was drawn for the pointer move after the resize"
grep -q '^repaint cause: ' <<< "$err" || fail "moved: no repaint cause was printed"
[ -s "$config/window.json" ] || fail "moved: no window geometry was stored"

run_plain again "$find_window
$geometry
$close"
expect_status 0 again
grep -qx '150,120 1100x700' "$run/probe.out" ||
  fail "again: the window opened at $(cat "$run/probe.out"), not where it was left"

# An automation window: below the others, and the stored geometry stays.
cp "$config/window.json" "$case_dir/window.before"
# The script quits once the probe has looked (or given up).
script=$(script_file below '{"steps": [{"wait_file": "@RUN_DIR@/seen"}, {"quit": true}]}')
NV_GUI_CONFIG_DIR=$config NV_GUI_PROBE="trap ': > \"\$(dirname \"\$NORVALEN_AUTOMATION\")/seen\"' EXIT
$find_window
xprop -id \"\$wid\" _NET_WM_STATE" run_case below "$script"
expect_status 0 below
grep -q '_NET_WM_STATE_BELOW' "$run/probe.out" || fail "below: not kept below: $(cat "$run/probe.out" "$run/probe.err")"
cmp -s "$case_dir/window.before" "$config/window.json" || fail "below: the automation run changed the stored geometry"
echo PASS
