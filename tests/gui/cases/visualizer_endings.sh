# The Visualizer on programs that do not finish by themselves: one that
# calls (exit 7) settles and states the exit on its last step, one that
# records as fast as it can stops at Break, one killed while it sleeps ends
# with "Program killed.", and one that fails before its first step shows
# its error in the panel. Mutable and cyclic data read as Racket writes
# them.
source "$(dirname "$0")/../lib.sh"

shots() {
  [ -n "${NV_GUI_KEEP_SHOTS:-}" ] || return 0
  for f in "$@"; do cp "$run/$f" "$NV_GUI_KEEP_SHOTS/" || fail "no screenshot $f"; done
}

mkdir -p "$case_dir/run"
printf '#lang racket\n(define (f x)\n  (displayln "bye")\n  (exit 7))\n(f 1)\n' > "$case_dir/run/exits.rkt"
printf '#lang racket/base\n(define v (make-vector 60 ""))\n(define (fill! i)\n  (vector-set! v (modulo i 60) (make-string 200 (integer->char (+ 65 (modulo i 26)))))\n  i)\n(displayln "go")\n(let loop ([i 0]) (fill! i) (loop (add1 i)))\n' \
  > "$case_dir/run/fast.rkt"
printf '#lang racket\n(define (f x) x)\n(f 1)\n(displayln "sleeping")\n(sleep 1000)\n' > "$case_dir/run/sleeps.rkt"
printf '#lang racket\n(define (f x) (+ x 1))\n(lambda)\n' > "$case_dir/run/broken.rkt"
printf '#lang racket\n(define p (mcons 1 2))\n(define c (shared ([x (cons 1 (cons 2 x))]) x))\n(car c)\n' \
  > "$case_dir/run/shared.rkt"

script=$(script_file run '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "@RUN_DIR@/exits.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+shift+v"}, {"wait_frames": 3}, {"wait_until": "viz-ready"},
  {"log": "exit"},
  {"show_viz_step": 2}, {"wait_frames": 3}, {"wait_until": "viz-ready"},
  {"screenshot": "@RUN_DIR@/viz-exit.png"},

  {"open": "@RUN_DIR@/fast.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+shift+v"}, {"wait_frames": 3}, {"wait_until": "program-printed"},
  {"command": "Break"}, {"wait_frames": 3}, {"wait_until": "viz-ready"},
  {"log": "break"},
  {"click_id": "viz-last"}, {"wait_frames": 3}, {"wait_until": "viz-ready"},
  {"screenshot": "@RUN_DIR@/viz-break.png"},

  {"open": "@RUN_DIR@/sleeps.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+shift+v"}, {"wait_frames": 3}, {"wait_until": "program-printed"},
  {"command": "Kill"}, {"wait_frames": 3}, {"wait_until": "viz-ready"},
  {"log": "kill"},
  {"show_viz_step": 4}, {"wait_frames": 3}, {"wait_until": "viz-ready"},
  {"screenshot": "@RUN_DIR@/viz-killed.png"},

  {"open": "@RUN_DIR@/broken.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+shift+v"}, {"wait_frames": 3}, {"wait_until": "run-finished"}, {"wait_frames": 3},
  {"screenshot": "@RUN_DIR@/viz-error.png"},

  {"open": "@RUN_DIR@/shared.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+shift+v"}, {"wait_frames": 3}, {"wait_until": "viz-ready"},
  {"log": "shared"},
  {"show_viz_step": 1}, {"wait_frames": 3}, {"wait_until": "viz-ready"},
  {"screenshot": "@RUN_DIR@/viz-shared.png"},
  {"log": "done"},
  {"quit": true}]}')
NORVALEN_TRACE=1 run_case run "$script"
expect_status 0 run
shots viz-exit.png viz-break.png viz-killed.png viz-error.png viz-shared.png
between() { sed -n "/^automation: $1\$/,/^automation: $2\$/p" <<< "$err" | grep '^visualizer step: '; }
expect_step() {  # <from> <to> <line prefix> <what>
  grep -q -F -- "$3" <<< "$(between "$1" "$2")" || fail "$4: no \"$3\" in: $(between "$1" "$2")"
}

expect_step exit break 'visualizer step: 2 end: Program exited with code 7.' "the exit settles the recording"
grep -q -F 'run event: Exit' <<< "$err" || fail "the exit was not reported"
expect_step break kill 'end: The program stopped with an error' "Break stopped the fast-recording program"
expect_step kill shared 'visualizer step: 4 end: Program killed.' "Kill ends the recording"
grep -q -F 'lambda: bad syntax' <<< "$err" || fail "the broken program's error was not reported"
expect_step shared done 'visualizer step: 1 define: Defining c' "shared.rkt"
echo PASS
