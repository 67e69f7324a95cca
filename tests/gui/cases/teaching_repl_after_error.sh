# A Beginning Student file whose Run stops on an error keeps its language in
# the REPL: typed input answers with the language's messages and printing,
# as after a good run.
source "$(dirname "$0")/../lib.sh"

shots() {
  [ -n "${NV_GUI_KEEP_SHOTS:-}" ] || return 0
  for f in "$@"; do cp "$run/$f" "$NV_GUI_KEEP_SHOTS/" || fail "no screenshot $f"; done
}

mkdir -p "$case_dir/run"
cat > "$case_dir/run/undefined.rkt" <<'RKT'
;; The first three lines of this file were inserted by DrRacket. They record metadata
;; about the language level of this file in a form that our tools can easily process.
#reader(lib "htdp-beginner-reader.ss" "lang")((modname undefined) (read-case-sensitive #t) (teachpacks ()) (htdp-settings #(#t constructor repeating-decimal #f #t none #f () #f)))
(define x 1)
(g 3)
RKT

# The REPL input of the Interactions panel in the default 1480 x 940 window.
script=$(script_file run '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "@RUN_DIR@/undefined.rkt"},
  {"key": "ctrl+r"}, {"wait_until": "run-finished"}, {"wait_frames": 5},
  {"log": "repl"},
  {"click": [1150, 841]}, {"wait_frames": 2},
  {"type": "(string-append \"a\" 5)"}, {"key": "enter"}, {"wait_until": "run-finished"}, {"wait_frames": 2},
  {"type": "(list 1 2)"}, {"key": "enter"}, {"wait_until": "run-finished"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/teaching-repl.png"},
  {"quit": true}]}')
NORVALEN_TRACE=1 run_case run "$script"
expect_status 0 run
shots teaching-repl.png
run_part=$(sed -n '1,/^automation: repl$/p' <<< "$err")
repl_part=$(sed -n '/^automation: repl$/,$p' <<< "$err")
grep -q -F 'g: this function is not defined' <<< "$run_part" || fail "the run did not stop on g: $run_part"
grep -q -F 'string-append: expects a string, given 5' <<< "$repl_part" ||
  fail "the REPL did not answer in Beginning Student: $(grep '^run event: Error' <<< "$repl_part")"
grep -q -F 'contract violation' <<< "$repl_part" && fail "the REPL answered with the full language's message"
grep -q -F "(cons 1 (cons 2 '()))" <<< "$repl_part" ||
  fail "(list 1 2) did not print as Beginning Student does: $(grep '^run event: Value' <<< "$repl_part")"
echo PASS
