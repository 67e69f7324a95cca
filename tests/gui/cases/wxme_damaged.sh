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

# The case holds the server's read: once the backend is up, the probe stops
# the language server (found by its script in this run's cache) and lets it
# go on only after a frame has logged the state after the open. An open
# that waits for the read draws no frame until the server answers, so the
# probe's wait runs out (after 60 s) and the state then holds the error.
# Held, the clock keeps the notice up for the screenshot.
run_dir=$case_dir/open
cat > "$case_dir/probe.sh" << PROBE
log=$run_dir/stderr
waited() {
  for _ in \$(seq 1 \$2); do grep -qx "\$1" "\$log" 2> /dev/null && return 0; sleep 0.1; done
  return 1
}
# The script goes on in any case, so that a failed probe does not hold it.
trap ': > "$run_dir/server-stopped"' EXIT
waited 'automation: ready' 3000 || { echo "the backend did not come up" >&2; exit 1; }
server=\$(ps -eo pid=,args= | awk -v m="$run_dir/xdg/cache/norvalen/" 'index(\$0, m) && \$NF ~ /\/server\.rkt\$/ {print \$1}')
[ -n "\$server" ] || { echo "no language server" >&2; exit 1; }
kill -STOP \$server || exit 1
: > "$run_dir/server-stopped"
waited 'automation: opened' 600 || echo "no frame came while the read was held"
# An open that waited may have seen the server ended at its time limit.
kill -CONT \$server 2> /dev/null
exit 0
PROBE
script=$(script_file open '{"steps": [
  {"wait_until": "racket-ready"}, {"log": "ready"}, {"wait_file": "@RUN_DIR@/server-stopped"},
  {"hold_clock": true},
  {"open": "'"$damaged"'"}, {"log_state": true}, {"log": "opened"},
  {"wait_until": "server-idle"}, {"wait_until": "notice-shown"}, {"log_state": true},
  {"screenshot": "@RUN_DIR@/error.png"}, {"log_state": true},
  {"hold_clock": false},
  {"open": "'"$case_dir"'/files/a.rkt"}, {"command": "Check Syntax"}, {"wait_until": "check-done"},
  {"quit": true}]}')
NV_GUI_SETTINGS=$settings NV_GUI_PROBE="bash $case_dir/probe.sh" run_case open "$script"
expect_status 0 open
# The open returns at once: the server still reads, with no tab and no
# notice yet. Then its error is shown, drawn, and still up once the
# screenshot was taken.
expect_json "$(logged state 1)" "v['server_busy'] and v['documents'] == [] and v['notices'] == []" \
  "the open waited for the server's read"
[ "$(cat "$run/probe.status" 2> /dev/null)" = 0 ] || fail "the probe failed: $(cat "$run/probe.err" 2> /dev/null)"
error='len(v["notices"]) == 1 and v["notices"][0]["text"].startswith("Could not open '"$damaged"': read-bytes: WXME format problem")'
expect_json "$(logged state 2)" "$error and v['notices'][0]['drawn'] and v['documents'] == []" \
  "no error shown for the damaged file"
expect_json "$(logged state 3)" "$error" "the error went before the screenshot was taken"
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/error.png" "$NV_GUI_KEEP_SHOTS/wxme_damaged.png"
echo PASS
