# What a teacher does first: Choose Language ends the program of the old
# language, so `(list 1 2)` typed in the REPL afterwards is evaluated in a
# new Beginning Student run and prints as that language writes it; New File
# with Beginning Student as the default gets its header; a value of text and
# a picture is one row in the Interactions panel (screenshot).
source "$(dirname "$0")/../lib.sh"

shots() {
  [ -n "${NV_GUI_KEEP_SHOTS:-}" ] || return 0
  for f in "$@"; do cp "$run/$f" "$NV_GUI_KEEP_SHOTS/" || fail "no screenshot $f"; done
}

mkdir -p "$case_dir/run/proj"
printf '#lang racket\n(define x 1)\n' > "$case_dir/run/lang.rkt"
printf '#lang racket\n(require 2htdp/image)\n(list (circle 10 "solid" "red") 3)\n' > "$case_dir/run/row.rkt"
# In the default 1480 x 940 window the REPL input of the Interactions panel
# sits at the foot of the right dock.
script=$(script_file run '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "@RUN_DIR@/row.rkt"},
  {"key": "ctrl+r"}, {"wait_until": "run-finished"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/row.png"},

  {"open": "@RUN_DIR@/lang.rkt"},
  {"key": "ctrl+r"}, {"wait_until": "run-finished"}, {"wait_frames": 5},
  {"log": "choosing"},
  {"language": "beginner"}, {"wait_frames": 3},
  {"click": [1150, 841]}, {"wait_frames": 2},
  {"type": "(list 1 2)"}, {"key": "enter"}, {"wait_frames": 3}, {"wait_until": "run-finished"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/after-choice.png"},

  {"open_folder": "@RUN_DIR@/proj"}, {"wait_until": "project-indexed"},
  {"command": "New File"}, {"wait_frames": 3}, {"type": "pets"}, {"key": "enter"}, {"wait_frames": 3},
  {"key": "ctrl+s"}, {"wait_until": "saved"},
  {"quit": true}]}')
NORVALEN_TRACE=1 NV_GUI_SETTINGS='{"default_language": "beginner"}' run_case run "$script"
expect_status 0 run
after=$(sed -n '/^automation: choosing$/,$p' "$run/stderr")
grep -F 'run event: Value' <<< "$after" | grep -qF "(cons 1 (cons 2 '()))" \
  || fail "after Choose Language, (list 1 2) did not print as Beginning Student writes it"
grep -F 'run event: Value' <<< "$after" | grep -qF "'(1 2)" \
  && fail "after Choose Language, the REPL still evaluated in #lang racket"
[ -f "$run/proj/pets.rkt" ] || fail "New File made no pets.rkt"
head -n 1 "$run/proj/pets.rkt" | grep -qF ';; The first three lines of this file were inserted by DrRacket' \
  || fail "New File in Beginning Student wrote no header: $(head -c 200 "$run/proj/pets.rkt")"
grep -qF 'htdp-beginner-reader.ss' "$run/proj/pets.rkt" || fail "pets.rkt's header is not Beginning Student's"
shots row.png after-choice.png
echo PASS
