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
  {"open": "'"$damaged"'"}, {"log_state": true},
  {"wait_until": "server-idle"}, {"wait_until": "notice-shown"}, {"log_state": true},
  {"screenshot": "@RUN_DIR@/error.png"}, {"log_state": true},
  {"open": "'"$case_dir"'/files/a.rkt"}, {"command": "Check Syntax"}, {"wait_until": "check-done"},
  {"quit": true}]}')
NV_GUI_SETTINGS=$settings run_case open "$script"
expect_status 0 open
# The open returns at once: the server still reads, with no tab and no
# notice yet. Then its error is shown, drawn, and still up once the
# screenshot was taken.
expect_json "$(logged state 1)" "v['server_busy'] and v['documents'] == [] and v['notices'] == []" \
  "the open waited for the server's read"
error='len(v["notices"]) == 1 and v["notices"][0]["text"].startswith("Could not open '"$damaged"': read-bytes: WXME format problem")'
expect_json "$(logged state 2)" "$error and v['notices'][0]['drawn'] and v['documents'] == []" \
  "no error shown for the damaged file"
expect_json "$(logged state 3)" "$error" "the error went before the screenshot was taken"
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/error.png" "$NV_GUI_KEEP_SHOTS/wxme_damaged.png"
echo PASS
