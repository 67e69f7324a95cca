# The script's `window` sets the window's inner size (seen by xwininfo); a
# script that ends with `quit` exits 0.
source "$(dirname "$0")/../lib.sh"

# Polls the X server until the program's window is mapped with its size.
probe='for i in $(seq 1 200); do
  info=$(xwininfo -name Norvalen 2>/dev/null) && grep -q "Map State: IsViewable" <<< "$info" && break
  sleep 0.1
done
w=$(sed -n "s/^ *Width: //p" <<< "$info"); h=$(sed -n "s/^ *Height: //p" <<< "$info")
echo "${w}x${h}"'

script=$(script_file sized '{"window": [1280, 720],
  "steps": [{"wait_ms": 3000}, {"log": "done waiting"}, {"quit": true}]}')
NV_GUI_PROBE=$probe run_case sized "$script"
expect_status 0 sized
expect_line "automation: done waiting" sized
size=$(cat "$run/probe.out")
[ "$size" = "1280x720" ] || fail "window size $size, expected 1280x720"

script=$(script_file default '{"steps": [{"wait_ms": 3000}, {"quit": true}]}')
NV_GUI_PROBE=$probe run_case default "$script"
expect_status 0 default
size=$(cat "$run/probe.out")
[ "$size" = "1480x940" ] || fail "window size $size, expected 1480x940"
echo PASS
