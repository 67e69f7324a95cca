# Programs that attack the language server from inside their macros: one
# reads standard input (the server's own command pipe, were it not kept
# from it), one never finishes expanding while the window sits idle.
source "$(dirname "$0")/../lib.sh"

settings='{"cursor_blink": false, "online_check_syntax": true}'

# The macro's read-line takes nothing from the server: the other file's
# check is answered, its unbound identifier underlined.
mkdir -p "$case_dir/stdin"
printf '#lang racket/base\n(require (for-syntax racket/base))\n(begin-for-syntax (read-line))\n' > "$case_dir/stdin/reads.rkt"
printf '#lang racket\n(+ 1 nope)\n' > "$case_dir/stdin/unbound.rkt"
script=$(script_file stdin '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "@RUN_DIR@/reads.rkt"}, {"wait_until": "check-done"},
  {"open": "@RUN_DIR@/unbound.rkt"}, {"wait_until": "check-done"},
  {"log_diagnostics": true}, {"quit": true}]}')
started=$(date +%s)
NV_GUI_SETTINGS=$settings run_case stdin "$script"
took=$(( $(date +%s) - started ))
expect_status 0 stdin
expect_line 'automation: diagnostics ["18..22 nope: unbound identifier"]' stdin
grep -q 'time limit' <<< "$err" && fail "stdin: a check ran into the time limit"
echo "stdin case took ${took}s"

# A macro that loops for ever, the window idle (no input, no blinking
# caret): the watchdog still wakes, the server is stopped about 30 s after
# the check went out, and the editor says so. The probe times the server's
# end from the marker screenshot.
mkdir -p "$case_dir/hang"
printf '#lang racket/base\n(require (for-syntax racket/base))\n(begin-for-syntax (let loop () (loop)))\n' > "$case_dir/hang/hang.rkt"
cat > "$case_dir/timer.sh" <<TIMER
dir=$case_dir/hang
for _ in \$(seq 1 15000); do
  [ -s "\$dir/hanging.png" ] && break
  sleep 0.02
done
[ -s "\$dir/hanging.png" ] || { echo "no marker"; exit 0; }
start=\$(date +%s)
pid=\$(pgrep -f "\$dir/xdg/cache/norvalen/.*/server.rkt" | head -1)
[ -n "\$pid" ] || { echo "no server"; exit 0; }
while kill -0 "\$pid" 2>/dev/null; do
  [ \$(( \$(date +%s) - start )) -gt 80 ] && break
  sleep 0.2
done
echo "server gone after \$(( \$(date +%s) - start ))s"
TIMER
hang_script=$(script_file hang '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "@RUN_DIR@/hang.rkt"}, {"wait_until": "check-in-flight"},
  {"screenshot": "@RUN_DIR@/hanging.png"},
  {"wait_ms": 60000},
  {"log_diagnostics": true}, {"quit": true}]}')
NV_GUI_SETTINGS=$settings NV_GUI_PROBE="bash $case_dir/timer.sh" run_case hang "$hang_script"
expect_status 0 hang
cat "$run/probe.out"
gone=$(sed -n 's/^server gone after \([0-9]*\)s$/\1/p' "$run/probe.out")
[ -n "$gone" ] || fail "hang: $(cat "$run/probe.out")"
# The marker is taken a moment after the request left; the 60-second idle
# wait is what an unwoken watchdog would have slept through.
[ "$gone" -le 40 ] || fail "hang: the hung server lived ${gone}s with the window idle"
grep -q '^norvalen: backend: Racket analysis exceeded its 30-second time limit; server restarted' <<< "$err" ||
  fail "hang: the time-out was not reported"
grep -q 'automation: diagnostics \[.*Check Syntax stopped after 30 seconds on this file' <<< "$err" ||
  fail "hang: the editor does not say that the check stopped"
echo PASS
