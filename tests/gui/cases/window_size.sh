# The script's `window` sets the window's inner size (seen by xwininfo); a
# script that ends with `quit` exits 0.
source "$(dirname "$0")/../lib.sh"

# Polls the X server until the program's window is mapped with its size;
# the script waits until the probe has looked (the file "seen" in its run
# folder).
probe='for i in $(seq 1 1200); do
  info=$(xwininfo -name Norvalen 2>/dev/null) && grep -q "Map State: IsViewable" <<< "$info" && break
  sleep 0.1
done
w=$(sed -n "s/^ *Width: //p" <<< "$info"); h=$(sed -n "s/^ *Height: //p" <<< "$info")
echo "${w}x${h}"
: > "$(dirname "$NORVALEN_AUTOMATION")/seen"'

script=$(script_file sized '{"window": [1280, 720],
  "steps": [{"wait_file": "@RUN_DIR@/seen"}, {"log": "done waiting"}, {"quit": true}]}')
NV_GUI_PROBE=$probe run_case sized "$script"
expect_status 0 sized
expect_line "automation: done waiting" sized
size=$(cat "$run/probe.out")
[ "$size" = "1280x720" ] || fail "window size $size, expected 1280x720"

script=$(script_file default '{"steps": [{"wait_file": "@RUN_DIR@/seen"}, {"quit": true}]}')
NV_GUI_PROBE=$probe run_case default "$script"
expect_status 0 default
size=$(cat "$run/probe.out")
[ "$size" = "1480x940" ] || fail "window size $size, expected 1480x940"
echo PASS
