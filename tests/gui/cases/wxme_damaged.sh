# A damaged file saved by DrRacket shows its error: the frames go on while
# the language server reads it, and the notice is drawn long enough to see.
source "$(dirname "$0")/../lib.sh"

settings='{"cursor_blink": false, "auto_close_brackets": false, "vim_mode": false}'
mkdir -p "$case_dir/files"
damaged=$case_dir/files/damaged.rkt
# A real WXME file's start, then a megabyte of damage: the server reads for
# seconds before it fails near the end.
{ head -c 3000 /usr/share/racket/pkgs/realm/chapter5/ufo-source.rkt; yes '(#|"' | head -c 1048576; } > "$damaged"
printf '(a)\n' > "$case_dir/files/a.rkt"

# After the error the server still answers: a.rkt is checked.
script=$(script_file open '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "'"$damaged"'"}, {"log_state": true}, {"wait_frames": 20}, {"log_state": true},
  {"wait_until": "server-idle"}, {"wait_until": "notice-shown"}, {"log_state": true},
  {"screenshot": "@RUN_DIR@/error.png"}, {"wait_ms": 2000}, {"log_state": true},
  {"open": "'"$case_dir"'/files/a.rkt"}, {"command": "Check Syntax"}, {"wait_until": "check-done"},
  {"quit": true}]}')
NV_GUI_SETTINGS=$settings run_case open "$script"
expect_status 0 open
# Twenty frames were drawn while the server still read the file, and no tab
# opened for it; then its error is shown, and still two seconds later.
first=$(logged state 1 | python3 -c 'import json, sys; print(json.load(sys.stdin)["frame"])')
expect_json "$(logged state 2)" "v['server_busy'] and v['frame'] >= $first + 20 and v['documents'] == []" \
  "the frames stopped while the server read the file"
error='[n["text"] for n in v["notices"]] == ["Could not open damaged.rkt: ..."]'
expect_json "$(logged state 3)" "$error and v['documents'] == []" "no error shown for the damaged file"
expect_json "$(logged state 4)" "$error" "the error went within two seconds"
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/error.png" "$NV_GUI_KEEP_SHOTS/wxme_damaged.png"
echo PASS
