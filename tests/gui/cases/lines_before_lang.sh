# What stands before `#lang` is the user's: with a script line and a
# comment above `#lang racket/base` the chip names racket/base, and choosing
# Beginning Student takes only the `#lang` line, so the file saves and runs
# with both kept; the Stepper steps a Beginning Student module whose leading
# comment mentions another `#lang`. A file with lone-CR line breaks shows
# its language on the chip and keeps every break through Reindent All.
source "$(dirname "$0")/../lib.sh"

shots() {
  [ -n "${NV_GUI_KEEP_SHOTS:-}" ] || return 0
  for f in "$@"; do cp "$run/$f" "$NV_GUI_KEEP_SHOTS/" || fail "no screenshot $f"; done
}

mkdir -p "$case_dir/run"
printf '#!/usr/bin/env racket\n;; my notes\n#lang racket/base\n(+ 40 2)\n' > "$case_dir/run/script.rkt"
printf ';; once written in #lang racket\n#lang htdp/bsl\n(+ 1 2)\n' > "$case_dir/run/notes.rkt"
printf '#lang racket\r(define (f x)\r(+ x\r1))\r(f 2)\r' > "$case_dir/run/cr.rkt"

script=$(script_file run '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "@RUN_DIR@/script.rkt"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/script-chip.png"},
  {"log": "choosing"},
  {"language": "beginner"}, {"wait_frames": 3},
  {"key": "ctrl+s"}, {"wait_until": "saved"},
  {"key": "ctrl+r"}, {"wait_until": "run-finished"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/script-bsl.png"},
  {"log": "stepping"},
  {"open": "@RUN_DIR@/notes.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+shift+e"}, {"wait_frames": 3}, {"wait_until": "stepper-settled"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/notes-step.png"},
  {"log": "cr"},
  {"open": "@RUN_DIR@/cr.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+i"}, {"wait_frames": 2}, {"key": "ctrl+s"}, {"wait_until": "saved"},
  {"screenshot": "@RUN_DIR@/cr-chip.png"},
  {"quit": true}]}')
NORVALEN_TRACE=1 run_case run "$script"
expect_status 0 run
shots script-chip.png script-bsl.png notes-step.png cr-chip.png

saved=$(cat "$run/script.rkt")
grep -qF 'htdp-beginner-reader.ss' <<< "$saved" || fail "script.rkt was not saved as Beginning Student: $saved"
grep -qxF '#!/usr/bin/env racket' <<< "$saved" || fail "the script line is gone: $saved"
grep -qxF ';; my notes' <<< "$saved" || fail "the comment is gone: $saved"
grep -qF '#lang' <<< "$saved" && fail "the #lang line stayed: $saved"
chosen=$(sed -n '/^automation: choosing$/,/^automation: stepping$/p' <<< "$err")
grep -F 'run event: Value' <<< "$chosen" | grep -qF '42' || fail "the Beginning Student run gave no 42: $chosen"
grep -qF 'not enabled' <<< "$chosen" && fail "the run still met a #lang line: $chosen"

stepped=$(sed -n '/^automation: stepping$/,/^automation: cr$/p' <<< "$err")
grep -q '^stepper event: Step .*(+ 1 2)' <<< "$stepped" || fail "notes.rkt took no step: $stepped"
grep -q '^stepper event: Finished { count: 1 }' <<< "$stepped" || fail "notes.rkt did not finish after one step: $stepped"

expected=$(printf '#lang racket\r(define (f x)\r  (+ x\r     1))\r(f 2)\r' | od -An -tx1)
[ "$(od -An -tx1 < "$run/cr.rkt")" = "$expected" ] || fail "cr.rkt after Reindent All: $(od -c < "$run/cr.rkt")"
echo PASS
