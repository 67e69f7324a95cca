# Closing a folder with unsaved documents asks first and lists them by
# name; Escape keeps everything open and unsaved, "Discard & Close" closes
# it, and the files stay untouched.
source "$(dirname "$0")/../lib.sh"

settings='{"cursor_blink": false, "auto_close_brackets": false, "vim_mode": false}'
proj=$case_dir/proj
mkdir -p "$proj"
printf '(a)\n' > "$proj/a.rkt"
printf '(b)\n' > "$proj/b.rkt"

script=$(script_file close '{"steps": [
  {"open_folder": "'"$proj"'"}, {"wait_until": "project-indexed"},
  {"open": "'"$proj"'/a.rkt"}, {"wait_frames": 3}, {"type": "x"},
  {"open": "'"$proj"'/b.rkt"}, {"wait_frames": 3}, {"type": "y"},
  {"new_file": true}, {"wait_frames": 3}, {"new_file": true}, {"wait_frames": 3}, {"type": "z"},
  {"command": "CloseFolder"}, {"wait_frames": 5}, {"screenshot": "@RUN_DIR@/unsaved.png"},
  {"key": "esc"}, {"wait_frames": 5}, {"screenshot": "@RUN_DIR@/after.png"},
  {"command": "CloseFolder"}, {"wait_frames": 5}, {"click": [585, 499]}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/closed.png"},
  {"quit": true}]}')
NV_GUI_CONFIG_DIR=$case_dir/config NV_GUI_SETTINGS=$settings run_case close "$script"
expect_status 0 close
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$case_dir/close/unsaved.png" "$case_dir/close/after.png" "$case_dir/close/closed.png" "$NV_GUI_KEEP_SHOTS/"
[ "$(cat "$proj/a.rkt")" = "(a)" ] || fail "a.rkt changed: $(cat "$proj/a.rkt")"
[ "$(cat "$proj/b.rkt")" = "(b)" ] || fail "b.rkt changed: $(cat "$proj/b.rkt")"
echo PASS
