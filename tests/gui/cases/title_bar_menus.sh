# The title bar under real clicks: the ☰ menu with its File submenu, the
# project tabs, the "+" menu of 24 recent projects whose 8th row opens that
# project (first in recent.json afterwards), and the What's New page.
source "$(dirname "$0")/../lib.sh"

# 24 recent project folders, p00 the newest.
config=$case_dir/config
mkdir -p "$config"
{
  printf '{"projects": ['
  for i in $(seq 0 23); do
    d=$case_dir/recent/p$(printf %02d "$i")
    mkdir -p "$d"
    [ "$i" -gt 0 ] && printf ', '
    printf '{"path": "%s", "opened_at": %d}' "$d" $((1700000000 - i * 3600))
  done
  printf '], "files": []}\n'
} > "$config/recent.json"

# The "+" button of a lone tab starts at 44 + 200 + 4; the menu hangs 4
# below the row, its rows 28 high after 6 of padding, the header first.
script=$(script_file plus '{"steps": [
  {"wait_frames": 10},
  {"click": [262, 23]}, {"wait_frames": 5}, {"hover": [330, 285]}, {"wait_ms": 500}, {"wait_frames": 3},
  {"screenshot": "@RUN_DIR@/plus-menu.png"},
  {"click": [330, 285]}, {"wait_frames": 10},
  {"screenshot": "@RUN_DIR@/opened.png"},
  {"quit": true}]}')
NV_GUI_CONFIG_DIR=$config run_case plus "$script"
expect_status 0 plus
[ -s "$run/plus-menu.png" ] || fail "no screenshot of the + menu"
first=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["projects"][0]["path"])' "$config/recent.json")
[ "$first" = "$case_dir/recent/p07" ] || fail "first recent project is $first, expected p07"
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/plus-menu.png" "$run/opened.png" "$NV_GUI_KEEP_SHOTS/"

mkdir -p "$case_dir/menu/pa" "$case_dir/menu/pb"
printf '#lang racket/base\n(define (fact n) (if (zero? n) 1 (* n (fact (- n 1)))))\n' > "$case_dir/menu/pa/main.rkt"
script=$(script_file menu '{"steps": [
  {"open_folder": "@RUN_DIR@/pa"}, {"open_folder": "@RUN_DIR@/pb"}, {"open": "@RUN_DIR@/pa/main.rkt"},
  {"wait_frames": 10},
  {"click": [24, 23]}, {"wait_frames": 5}, {"hover": [60, 61]}, {"wait_frames": 5}, {"hover": [70, 62]},
  {"wait_frames": 5}, {"screenshot": "@RUN_DIR@/main-menu.png"},
  {"key": "esc"}, {"command": "WhatsNew"}, {"wait_frames": 10}, {"screenshot": "@RUN_DIR@/whats-new.png"},
  {"menu": ["File", "Save"]}, {"quit": true}]}')
mkdir -p "$case_dir/menu-run"
cp -r "$case_dir/menu/pa" "$case_dir/menu/pb" "$case_dir/menu-run/"
NV_GUI_RUN_DIR=$case_dir/menu-run "$gui_dir/run_script.sh" "$script" 2> "$case_dir/menu.err"
status=$?
cat "$case_dir/menu.err"
[ "$status" = 0 ] || fail "menu run: exit status $status"
run=$case_dir/menu-run
for shot in main-menu whats-new; do [ -s "$run/$shot.png" ] || fail "no $shot screenshot"; done
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/main-menu.png" "$run/whats-new.png" "$NV_GUI_KEEP_SHOTS/"
echo PASS
