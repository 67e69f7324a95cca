# Running programs in the window, as a new user would: Ctrl+R shows the
# banner, output and value in the Interactions panel; the REPL evaluates
# what is typed there; a run-time error's box links to its location, whose
# click selects the code; a teaching file's failed tests are a red card; a
# program past its memory limit pauses in the warning box and Ctrl+K stops
# it; an endless loop answers Ctrl+. and Ctrl+K; the next Ctrl+R runs.
source "$(dirname "$0")/../lib.sh"

shots() {
  [ -n "${NV_GUI_KEEP_SHOTS:-}" ] || return 0
  for f in "$@"; do cp "$run/$f" "$NV_GUI_KEEP_SHOTS/" || fail "no screenshot $f"; done
}

# In the default 1480 x 940 window the right dock holds the Interactions
# panel: its REPL input, and the link row of an error box that follows the
# two-line banner.
mkdir -p "$case_dir/run"
printf '#lang racket\n(define (twice v) (* 2 v))\n(displayln "hello from the program")\n(twice 21)\n' \
  > "$case_dir/run/hello.rkt"
printf '#lang racket\n(define (first-of x) (car x))\n(first-of 5)\n' > "$case_dir/run/err.rkt"
printf "#lang racket\n(define (grow l) (grow (cons (make-vector 100000 0) l)))\n(grow '())\n" > "$case_dir/run/grow.rkt"
# spin.rkt prints before it loops, so that a wait can tell it is running.
mkdir -p "$case_dir/spin"
printf '#lang racket\n(define (spin n) (spin (add1 n)))\n(displayln "spinning")\n(spin 0)\n' > "$case_dir/spin/spin.rkt"
script=$(script_file run '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "@RUN_DIR@/hello.rkt"},
  {"key": "ctrl+r"}, {"wait_until": "run-finished"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/hello.png"},
  {"click": [1150, 841]}, {"wait_frames": 2},
  {"type": "(twice 500)"}, {"key": "enter"}, {"wait_until": "run-finished"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/repl.png"},

  {"open": "@RUN_DIR@/err.rkt"},
  {"key": "ctrl+r"}, {"wait_until": "run-finished"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/err.png"},
  {"key": "ctrl+home"}, {"wait_frames": 2},
  {"click": [1012, 197]}, {"wait_frames": 3},
  {"type": "(first x)"}, {"key": "ctrl+s"}, {"wait_until": "disk-current"},
  {"screenshot": "@RUN_DIR@/err-link.png"},

  {"open": "/usr/share/racket/pkgs/htdp-lib/lang/test-error.rkt"},
  {"key": "ctrl+r"}, {"wait_until": "run-finished"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/tests.png"},
  {"hover": [1150, 400]}, {"scroll": [0, 60]}, {"wait_frames": 3},
  {"screenshot": "@RUN_DIR@/tests-top.png"},

  {"open": "@RUN_DIR@/grow.rkt"},
  {"key": "ctrl+r"}, {"wait_until": "memory-paused"},
  {"screenshot": "@RUN_DIR@/memory.png"},
  {"key": "ctrl+k"}, {"wait_until": "run-finished"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/memory-stopped.png"},
  {"quit": true}]}')
# The limit sits well above what a teaching language needs on its own: the
# uncompiled test-error.rkt expands in the runner and holds 60 to 80 MB.
NORVALEN_TRACE=1 NV_GUI_SETTINGS='{"memory_limit_mb": 160}' run_case run "$script"
expect_status 0 run
shots hello.png repl.png err.png err-link.png tests.png tests-top.png memory.png memory-stopped.png
events=$(grep '^run event: ' <<< "$err" | grep -v '^run event: Memory {')
err_rkt=$(cat "$run/err.rkt")

# The endless loop in a run of its own: a loaded machine must not bring the
# whole sequence up against one script's time limit.
script=$(script_file spin '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "@RUN_DIR@/spin.rkt"},
  {"key": "ctrl+r"}, {"wait_until": "program-printed"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/spin.png"},
  {"key": "ctrl+."}, {"wait_until": "run-finished"},
  {"click": [1150, 841]}, {"wait_frames": 2},
  {"type": "(+ 40 2)"}, {"key": "enter"}, {"wait_until": "run-finished"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/spin-break.png"},
  {"key": "ctrl+r"}, {"wait_until": "program-printed"},
  {"key": "ctrl+k"}, {"wait_until": "run-finished"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/spin-kill.png"},
  {"key": "ctrl+r"}, {"wait_until": "program-printed"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/spin-again.png"},
  {"key": "ctrl+k"}, {"wait_until": "run-finished"},
  {"quit": true}]}')
NORVALEN_TRACE=1 run_case spin "$script"
expect_status 0 spin
shots spin.png spin-break.png spin-kill.png spin-again.png
spin_events=$(grep '^run event: ' <<< "$err" | grep -v '^run event: Memory {')
grep -q 'hello from the program' <<< "$events" || fail "the trace shows no output of hello.rkt"
grep -q '"42"' <<< "$events" || fail "the trace shows no value 42"
grep -q '"1000"' <<< "$events" || fail "the REPL gave no 1000"
grep -q 'line: Some(2), col: Some(21)' <<< "$events" || fail "no error at 2:21"
[ "$err_rkt" = "$(printf '#lang racket\n(define (first-of x) (first x))\n(first-of 5)')" ] ||
  fail "err.rkt holds: $err_rkt"
grep -q 'passed: 7, total: 9' <<< "$events" || fail "test-error.rkt reported no 7 of 9"
grep -q 'MemoryLimit' <<< "$events" || fail "grow.rkt never paused at its memory limit"
grep -q '"42"' <<< "$spin_events" || fail "the REPL did not answer after Break"
started=$(printf '%s\n%s\n' "$events" "$spin_events" | grep -c '^run event: Started')
[ "$started" -ge 7 ] || fail "only $started runs started"
echo PASS
