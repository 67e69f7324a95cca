# A window the shell cannot create (an automation window wider than any
# window may be) with the last renderer: the message box tells the user and
# waits for OK, standard error holds "Norvalen could not start: …" and then
# the error's debug text after "Error: ", the exit status is 1, the report is
# in crash-reports and the start marker is gone. With the automatic renderer
# the same failure goes down the renderers and only the last one reports.
source "$(dirname "$0")/../lib.sh"
command -v xdotool > /dev/null || fail "no xdotool (scripts/install-deps)"

too_large='{"window": [20000, 900], "steps": [{"quit": true}]}'
error='could not create the window: Window is too large.'
# The box is a window of its own (SDL names it in UTF-8, which xdotool's
# name search does not read); OK is its default button (Return).
press_ok='for i in $(seq 1 600); do
  wid=$(xwininfo -root -tree 2>/dev/null | sed -n "s/^ *\(0x[0-9a-f]*\) \"Norvalen could not start\".*/\1/p" | head -n 1)
  [ -n "$wid" ] && xwininfo -id "$wid" 2>/dev/null | grep -q "Map State: IsViewable" && break
  sleep 0.1
done
[ -n "$wid" ] || { echo "no message box" >&2; exit 1; }
echo "box shown"
xdotool windowfocus "$wid" key Return'

check_failure() {
  local name=$1
  expect_status 1 "$name"
  [ "$(cat "$run/probe.status" 2> /dev/null)" = 0 ] || fail "$name: the probe failed: $(cat "$run/probe.err")"
  grep -qx 'box shown' "$run/probe.out" || fail "$name: no message box"
  # The report line, then the debug line as the very last one.
  local expected
  expected=$(printf 'Norvalen could not start: %s\nError: "%s"' "$error" "$error")
  [ "$(tail -n 2 <<< "$err")" = "$expected" ] || fail "$name: standard error ends with: $(tail -n 2 <<< "$err")"
  local config
  config=$(echo "$run"/config.*)
  ls "$config"/crash-reports/crash-*.txt > /dev/null 2>&1 || fail "$name: no failed-start report"
  grep -qF "Could not start: $error" "$config"/crash-reports/crash-*.txt || fail "$name: the report does not hold the error"
  [ ! -e "$config/starting" ] || fail "$name: the start marker was left"
}

script=$(script_file too-large "$too_large")
NV_GUI_PROBE=$press_ok run_case software "$script"
check_failure software
[ "$(grep -c 'could not start' <<< "$err")" = 1 ] || fail "software: more than one report"
[ ! -e "$(echo "$run"/config.*)/renderer" ] || fail "software: a renderer was saved for a chosen one"

# Automatic: each renderer's copy fails and starts the next; the copy with
# the software renderer reports. The copies write to the same standard error.
NV_GUI_RENDERER=default NV_GUI_PROBE="$press_ok
for i in \$(seq 1 600); do grep -q '^Error: ' '$case_dir/chain/stderr' && break; sleep 0.1; done" run_case chain "$script"
# The first process hands on and ends with 0; the report comes from the last.
expect_status 0 chain
[ "$(cat "$run/probe.status" 2> /dev/null)" = 0 ] || fail "chain: the probe failed: $(cat "$run/probe.err")"
err=$(cat "$run/stderr")
[ "$(grep -c '^Norvalen could not start: ' <<< "$err")" = 1 ] || fail "chain: not exactly one report: $err"
[ "$(tail -n 2 <<< "$err")" = "$(printf 'Norvalen could not start: %s\nError: "%s"' "$error" "$error")" ] ||
  fail "chain: standard error ends with: $(tail -n 2 <<< "$err")"
[ "$(head -n 1 "$(echo "$run"/config.*)/renderer")" = software ] || fail "chain: the renderer did not reach software"
echo PASS
