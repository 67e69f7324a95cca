# With the Vim setting on, a document that opens read-only (its bytes are
# not valid UTF-8) has no Vim state to take the Ctrl chords: the window's
# shortcuts still work in it, and Ctrl+W closes its tab.
source "$(dirname "$0")/../lib.sh"

mkdir -p "$case_dir/ro"
printf 'bad \xff byte\n' > "$case_dir/ro/bytes.rkt"
script=$(script_file ro '{"steps": [
  {"open": "'"$case_dir"'/ro/bytes.rkt"}, {"wait_frames": 5}, {"log_state": true},
  {"key": "ctrl+w"}, {"wait_frames": 5}, {"log_state": true}, {"quit": true}]}')
NV_GUI_SETTINGS='{"vim_mode": true, "cursor_blink": false}' run_case ro "$script"
expect_status 0 ro
expect_json "$(logged state 1)" '[d["name"] for d in v["documents"]] == ["bytes.rkt"]' "the file did not open"
expect_json "$(logged state 2)" 'v["documents"] == [] and v["dialog"] is None' "Ctrl+W did not close the read-only tab"
echo PASS
