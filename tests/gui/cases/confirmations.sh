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
  {"command": "CloseFolder"}, {"wait_frames": 5}, {"screenshot": "@RUN_DIR@/unsaved.png"}, {"log_state": true},
  {"key": "esc"}, {"wait_frames": 5}, {"screenshot": "@RUN_DIR@/after.png"}, {"log_state": true},
  {"command": "CloseFolder"}, {"wait_frames": 5}, {"log_state": true}, {"click": [585, 499]}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/closed.png"}, {"log_state": true},
  {"quit": true}]}')
NV_GUI_CONFIG_DIR=$case_dir/config NV_GUI_SETTINGS=$settings run_case close "$script"
expect_status 0 close
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$case_dir/close/unsaved.png" "$case_dir/close/after.png" "$case_dir/close/closed.png" "$NV_GUI_KEEP_SHOTS/"
# The dialog came, naming the unsaved documents; Escape left it all open and
# unsaved; the click hit "Discard & Close": the folder and its documents went
# unsaved (Cancel would keep them, Save would write the files).
unsaved='v["documents"] and [d["unsaved"] for d in v["documents"]] == [True, True, False, True]'
asked='v["dialog"] == {"title": "Close proj with unsaved changes?", "message": "Unsaved: a.rkt, b.rkt, Untitled 2",
  "buttons": ["Discard & Close", "Cancel", "Save All & Close"]}'
expect_json "$(logged state 1)" "$asked and $unsaved" "Close Folder did not ask"
expect_json "$(logged state 2)" "v[\"dialog\"] is None and v[\"projects\"] == [\"proj\"] and $unsaved" \
  "Escape did not keep everything open and unsaved"
expect_json "$(logged state 3)" "$asked" "Close Folder did not ask again"
expect_json "$(logged state 4)" 'v["dialog"] is None and "proj" not in v["projects"] and v["documents"] == []' \
  "the click did not discard and close"
[ "$(cat "$proj/a.rkt")" = "(a)" ] || fail "a.rkt changed: $(cat "$proj/a.rkt")"
[ "$(cat "$proj/b.rkt")" = "(b)" ] || fail "b.rkt changed: $(cat "$proj/b.rkt")"
echo PASS
