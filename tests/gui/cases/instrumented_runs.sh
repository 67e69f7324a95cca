# Instrumented runs as a new user tries them: a breakpoint set by a gutter
# click on a recursive function, Debug pauses there with its locals, Step
# Over and Continue drive it, a second gutter click clears the breakpoint
# and the run finishes with its value; a teaching file's tests card and its
# one-click coverage run that marks the branch never taken; the switch that
# keeps test results out of the editor, saved at once; the profiler's rows
# for fib and a click on its row; the Log panel's warning and error; a
# traced Beginning Student program printing its calls; Pause stopping a
# loop that runs under the debugger.
source "$(dirname "$0")/../lib.sh"

shots() {
  [ -n "${NV_GUI_KEEP_SHOTS:-}" ] || return 0
  for f in "$@"; do cp "$run/$f" "$NV_GUI_KEEP_SHOTS/" || fail "no screenshot $f"; done
}

mkdir -p "$case_dir/run"
printf '#lang racket\n(define (sum-to n)\n  (if (= n 0)\n      0\n      (+ n (sum-to (- n 1)))))\n\n(sum-to 3)\n' \
  > "$case_dir/run/sum.rkt"
sign='#lang htdp/bsl\n(define (sign x)\n  (if (> x 0) "positive" "negative"))\n(check-expect (sign 1) "positive")\n'
printf "$sign" > "$case_dir/run/sign.rkt"
printf '#lang racket/base\n(define (fib n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))\n(define (main) (fib 32))\n(main)\n' \
  > "$case_dir/run/fib.rkt"
printf '#lang racket/base\n(log-warning "disk almost full")\n(log-error "could not write cache")\n(displayln "done")\n' \
  > "$case_dir/run/log.rkt"
printf '#lang racket/base\n(define (spin i)\n  (if (= i 100000000000) i (spin (add1 i))))\n(displayln "spinning")\n(spin 0)\n' \
  > "$case_dir/run/spin.rkt"
{
  printf ';; The first three lines of this file were inserted by DrRacket. They record metadata\n'
  printf ';; about the language level of this file in a form that our tools can easily process.\n'
  printf '#reader(lib "htdp-beginner-reader.ss" "lang")((modname fact) (read-case-sensitive #t) (teachpacks ()) '
  printf '(htdp-settings #(#t constructor repeating-decimal #f #t none #t () #f)))\n'
  printf '(define (fact n) (if (= n 0) 1 (* n (fact (- n 1)))))\n(fact 3)\n'
} > "$case_dir/run/fact.rkt"

# In the default 1480 x 940 window: line 3's breakpoint spot in the gutter;
# the Debugger's Continue and Step Over buttons at the right dock's top;
# after a run the right dock's Tests tab, then inside the Tests panel its
# switch and the coverage button; the Profiler's first row; the Debugger tab
# (a debug run without a pause leaves Interactions in front) and its Pause.
script=$(script_file run '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "@RUN_DIR@/sum.rkt"}, {"wait_frames": 5},
  {"click": [287, 155]}, {"wait_frames": 3},
  {"key": "ctrl+shift+d"}, {"wait_until": "debug-paused"}, {"wait_frames": 3},
  {"screenshot": "@RUN_DIR@/debug-paused.png"},
  {"click": [1044, 112]}, {"wait_frames": 2}, {"wait_until": "debug-paused"}, {"wait_frames": 3},
  {"screenshot": "@RUN_DIR@/debug-step-over.png"},
  {"log": "continue"},
  {"click": [981, 112]}, {"wait_frames": 2}, {"wait_until": "debug-paused"}, {"wait_frames": 3},
  {"screenshot": "@RUN_DIR@/debug-continue.png"},
  {"log": "breakpoint cleared"},
  {"click": [287, 155]}, {"wait_frames": 3},
  {"click": [981, 112]}, {"wait_frames": 2}, {"wait_until": "run-finished"}, {"wait_frames": 3},
  {"screenshot": "@RUN_DIR@/debug-finished.png"},

  {"open": "@RUN_DIR@/sign.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+r"}, {"wait_frames": 3}, {"wait_until": "run-finished"}, {"wait_frames": 3},
  {"click": [1146, 66]}, {"wait_frames": 3},
  {"screenshot": "@RUN_DIR@/tests.png"},
  {"log": "coverage click"},
  {"click": [1043, 192]}, {"wait_frames": 3}, {"wait_until": "run-finished"}, {"wait_frames": 3},
  {"screenshot": "@RUN_DIR@/coverage.png"},
  {"click": [1146, 66]}, {"wait_frames": 3},
  {"screenshot": "@RUN_DIR@/coverage-tests.png"},
  {"log": "switch click"},
  {"click": [987, 111]}, {"wait_frames": 3},
  {"screenshot": "@RUN_DIR@/tests-switch-off.png"},

  {"open": "@RUN_DIR@/fib.rkt"}, {"wait_frames": 5},
  {"command": "Profile"}, {"wait_frames": 3}, {"wait_until": "run-finished"}, {"wait_frames": 3},
  {"screenshot": "@RUN_DIR@/profile.png"},
  {"click": [983, 133]}, {"wait_frames": 3},
  {"screenshot": "@RUN_DIR@/profile-click.png"},

  {"open": "@RUN_DIR@/log.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+r"}, {"wait_frames": 3}, {"wait_until": "run-finished"}, {"wait_frames": 3},
  {"command": "ShowLog"}, {"wait_frames": 3},
  {"screenshot": "@RUN_DIR@/log.png"},

  {"open": "@RUN_DIR@/fact.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+r"}, {"wait_frames": 3}, {"wait_until": "run-finished"}, {"wait_frames": 3},
  {"screenshot": "@RUN_DIR@/trace.png"},

  {"log": "spin"},
  {"open": "@RUN_DIR@/spin.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+shift+d"}, {"wait_until": "program-printed"}, {"wait_frames": 3},
  {"click": [1205, 66]}, {"wait_frames": 3},
  {"screenshot": "@RUN_DIR@/debug-running.png"},
  {"log": "pause"},
  {"click": [1013, 112]}, {"wait_frames": 2}, {"wait_until": "debug-paused"}, {"wait_frames": 3},
  {"screenshot": "@RUN_DIR@/debug-pause-clicked.png"},
  {"quit": true}]}')
NORVALEN_TRACE=1 run_case run "$script"
expect_status 0 run
shots debug-paused.png debug-step-over.png debug-continue.png debug-finished.png tests.png coverage.png coverage-tests.png \
  tests-switch-off.png profile.png profile-click.png log.png trace.png debug-running.png debug-pause-clicked.png
events=$(grep -v '^run event: Memory {' <<< "$err")
section() { sed -n "/^automation: $1\$/,\$p" <<< "$events"; }
before() { sed -n "1,/^automation: $1\$/p" <<< "$events"; }

# The debugger: n = 3 at line 3, then the step, then n = 2, then 6.
pauses=$(before continue | grep '^run event: Paused')
[ "$(wc -l <<< "$pauses")" = 2 ] || fail "expected a pause and a step before Continue: $pauses"
grep -q 'line: Some(3), col: Some(2).*Local { name: "n", value: "3" }' <<< "$(head -1 <<< "$pauses")" ||
  fail "the first pause is not at line 3 with n = 3"
again=$(section continue | sed '/^automation: breakpoint cleared$/q' | grep '^run event: Paused')
grep -q 'Local { name: "n", value: "2" }' <<< "$again" || fail "Continue did not stop again with n = 2: $again"
finish=$(section 'breakpoint cleared' | sed '/^run event: Ready/q')
grep -q '^run event: Paused' <<< "$finish" && fail "a cleared breakpoint still paused"
grep -q '^run event: Value { text: "6"' <<< "$finish" || fail "the debugged run did not end with 6"

# One coverage click, one run, and exactly "negative" never ran.
coverage=$(section 'coverage click' | sed '/^automation: switch click$/q')
[ "$(grep -c '^run event: Started' <<< "$coverage")" = 1 ] || fail "the coverage click did not start exactly one run"
negative=$(printf "$sign" | grep -bo '"negative"' | cut -d: -f1)
grep -q "^run event: Coverage.*uncovered: \[($negative, 10)\]" <<< "$coverage" ||
  fail "the coverage run did not mark exactly \"negative\" at $negative: $(grep Coverage <<< "$coverage")"
settings=$(cat "$run"/config.*/settings.json)
grep -q '"test_results_in_editor": *false' <<< "$settings" || fail "the switch was not saved: $settings"

grep -q '^run event: Profile.*name: "fib"' <<< "$events" || fail "the profile names no fib"
grep -q '^run event: Log { level: "warning".*disk almost full' <<< "$events" || fail "no warning in the log"
grep -q '^run event: Log { level: "error".*could not write cache' <<< "$events" || fail "no error in the log"
traced=$(grep '^run event: Output { stream: Trace' <<< "$events" | grep -o 'text: "[^"]*"' | tr -d '\n')
[ "$traced" = 'text: " (fact 3)\n"text: "  (fact 2)\n"text: "   (fact 1)\n"text: "    (fact 0)\n"' ] ||
  [ "$traced" = 'text: " (fact 3)\n  (fact 2)\n   (fact 1)\n    (fact 0)\n"' ] ||
  fail "the traced calls read: $traced"
# Pause on the running loop: no pause before the click, one after it, in
# spin with the count it had reached.
spin=$(section 'pause')
grep -q '^run event: Paused' <<< "$(sed -n '/^automation: spin$/,/^automation: pause$/p' <<< "$events")" &&
  fail "the loop paused before Pause was clicked"
grep -q '^run event: Paused.*Local { name: "i", value: "[1-9][0-9]*" }' <<< "$spin" ||
  fail "Pause did not stop the loop inside spin: $(grep '^run event: Paused' <<< "$spin" | head -1)"
echo PASS
