# Closing a folder with unsaved documents asks first and lists them by
# name; Escape keeps everything open and unsaved, "Discard & Close" closes
# it, and the files stay untouched. Then the confirmations answered from the
# keyboard: Ctrl+W and Enter saves (the emphasised button holds the focus),
# Tab and Enter cancels, the quit dialog answers the same way, and Tab moves
# from a prompt's field to its OK.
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

# From the keyboard. The window is asked to close (as its close button does)
# by SIGTERM, when the script says so.
keys=$case_dir/keys-files
mkdir -p "$keys"
printf '(a)\n' > "$keys/a.rkt"
printf '(b)\n' > "$keys/b.rkt"
script=$(script_file keys '{"steps": [
  {"open_folder": "'"$keys"'"}, {"wait_until": "project-indexed"},
  {"command": "NewFolder"}, {"wait_frames": 3}, {"type": "made"}, {"key": "tab"}, {"wait_frames": 3},
  {"screenshot": "@RUN_DIR@/prompt_ok_focused.png"}, {"key": "enter"}, {"wait_frames": 3},
  {"open": "'"$keys"'/b.rkt"}, {"wait_frames": 3}, {"open": "'"$keys"'/a.rkt"}, {"wait_frames": 3}, {"type": "x"},
  {"key": "ctrl+w"}, {"wait_until": "confirmation-shown"}, {"wait_frames": 3},
  {"screenshot": "@RUN_DIR@/save_focused.png"}, {"log_state": true},
  {"key": "enter"}, {"wait_until": "saved"}, {"wait_frames": 5}, {"log_state": true},
  {"type": "y"}, {"key": "ctrl+w"}, {"wait_until": "confirmation-shown"}, {"key": "tab"}, {"wait_frames": 3},
  {"screenshot": "@RUN_DIR@/cancel_focused.png"}, {"key": "enter"}, {"wait_frames": 5}, {"log_state": true},
  {"type": "z"}, {"log_state": true},
  {"log": "quit-now"}, {"wait_until": "confirmation-shown"}, {"wait_frames": 3}, {"log_state": true},
  {"key": "tab"}, {"key": "enter"}, {"wait_frames": 5}, {"log_state": true},
  {"log": "quit-again"}, {"wait_until": "confirmation-shown"}, {"key": "enter"},
  {"wait_ms": 60000}, {"log": "still running"}, {"quit": true}]}')
probe='said() {
  for _ in $(seq 1 600); do grep -qx "automation: $1" "'"$case_dir"'/keys/stderr" && return 0; sleep 0.1; done
  return 1
}
said quit-now || exit 1
wid=$(xdotool search --onlyvisible --class dev.ovrel.norvalen | head -n 1)
pid=$(xprop -id "$wid" _NET_WM_PID | sed -n "s/.* = //p")
kill -TERM "$pid"
said quit-again && kill -TERM "$pid"'
NV_GUI_SETTINGS=$settings NV_GUI_PROBE=$probe run_case keys "$script"
expect_status 0 keys
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/prompt_ok_focused.png" "$run/save_focused.png" "$run/cancel_focused.png" "$NV_GUI_KEEP_SHOTS/"
[ -d "$keys/made" ] || fail "Tab and Enter in the New Folder prompt did not answer OK"
expect_json "$(logged state 1)" 'v["dialog"]["title"] == "Save changes to “a.rkt”?"' "Ctrl+W did not ask"
expect_json "$(logged state 2)" 'v["dialog"] is None and [d["name"] for d in v["documents"]] == ["b.rkt"]' \
  "Enter did not save and close a.rkt"
expect_json "$(logged state 3)" 'v["dialog"] is None and [(d["name"], d["unsaved"]) for d in v["documents"]] == [("b.rkt", True)]' \
  "Tab and Enter did not cancel"
# The editor has the keyboard again after the dialog.
expect_json "$(logged state 4)" 'v["documents"][0]["chars"] == 6' "typing after Cancel did not reach the editor"
expect_json "$(logged state 5)" 'v["dialog"]["title"] == "Quit with unsaved changes?"' "closing the window did not ask"
expect_json "$(logged state 6)" 'v["dialog"] is None and v["documents"][0]["unsaved"]' "Tab and Enter did not cancel the quit"
grep -qx "automation: still running" <<< "$err" && fail "Enter did not answer Save All & Quit"
[ "$(cat "$keys/a.rkt")" = "x(a)" ] || fail "a.rkt was not saved: $(cat "$keys/a.rkt")"
[ "$(cat "$keys/b.rkt")" = "yz(b)" ] || fail "b.rkt was not saved at the quit: $(cat "$keys/b.rkt")"
echo PASS
