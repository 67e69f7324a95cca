# The stepper on a student's first structures and on programs that end
# badly: a Beginning Student structure is written (make-pt 3 4), as the
# language writes it, and takes no step of its own; a program whose call
# fails before its tests (which still step after the error) ends without
# the success page; a program that takes more memory than the settings
# allow stops at the limit, its steps kept and the stop stated.
source "$(dirname "$0")/../lib.sh"

shots() {
  [ -n "${NV_GUI_KEEP_SHOTS:-}" ] || return 0
  for f in "$@"; do cp "$run/$f" "$NV_GUI_KEEP_SHOTS/" || fail "no screenshot $f"; done
}

mkdir -p "$case_dir/run"
printf '#lang htdp/bsl\n(define-struct pt (x y))\n(define p (make-pt 3 4))\n(pt-x p)\n' > "$case_dir/run/pt.rkt"
cat > "$case_dir/run/pets.rkt" <<'EOF'
#lang htdp/bsl+
(define-struct pet (name age))
(define my-pets (list (make-pet "Rex" 3) (make-pet "Tom" 5)))
(define (sum-ages l)
  (cond [(empty? l) 0]
        [else (+ (pet-name (first l)) (sum-ages (rest l)))]))
(check-expect (pet-age (first my-pets)) 3)
(sum-ages my-pets)
EOF
# One string of 20 million characters (80 MB) after a first step; the
# panel never has to draw it.
printf '#lang htdp/bsl\n(+ 1 2)\n(string-length (make-string 20000000 #\\a))\n' > "$case_dir/run/grow.rkt"

# The Stepper in the right dock of the default 1480 x 940 window: its Last
# step button fourth in the toolbar.
script=$(script_file run '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "@RUN_DIR@/pt.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+shift+e"}, {"wait_frames": 3}, {"wait_until": "stepper-settled"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/step-struct.png"},
  {"log": "pets"},
  {"open": "@RUN_DIR@/pets.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+shift+e"}, {"wait_frames": 3}, {"wait_until": "stepper-settled"}, {"wait_frames": 5},
  {"click": [1070, 112]}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/step-pets-last.png"},
  {"log": "grow"},
  {"open": "@RUN_DIR@/grow.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+shift+e"}, {"wait_frames": 3}, {"wait_until": "stepper-settled"}, {"wait_frames": 5},
  {"click": [1070, 112]}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/step-memory.png"},
  {"quit": true}]}')
NORVALEN_TRACE=1 NV_GUI_SETTINGS='{"memory_limit_mb": 32}' run_case run "$script"
expect_status 0 run
shots step-struct.png step-pets-last.png step-memory.png
section() { sed -n "/^automation: $1\$/,\$p" <<< "$err"; }
before() { sed -n "1,/^automation: $1\$/p" <<< "$err"; }

pt=$(before pets)
grep -q '^stepper event: Step .*(pt-x (make-pt 3 4))' <<< "$pt" || fail "pt.rkt showed no (make-pt 3 4): $pt"
grep -q 'make-pt 3 4 #false' <<< "$pt" && fail "a structure showed its hidden field: $pt"
grep -q '^stepper event: Finished { count: 2 }' <<< "$pt" || fail "pt.rkt did not end after its 2 steps: $pt"

pets=$(section pets | sed '/^automation: grow$/q')
grep -q '^stepper event: StepError' <<< "$pets" || fail "sum-ages did not fail"
count=$(grep -o '^stepper event: Finished { count: [0-9]*' <<< "$pets" | grep -o '[0-9]*$')
[ -n "$count" ] || fail "pets.rkt did not finish: $pets"
grep -q '^stepper event: StepError' <<< "$(grep '^stepper event: ' <<< "$pets" | tail -n 3)" &&
  fail "the test did not step after the error"
grep -q "^stepper panel: Step $count of $count | " <<< "$pets" || fail "the last step is not $count of $count: $pets"
grep -q "^stepper panel: Step $((count + 1)) of " <<< "$pets" && fail "a failed program got the finish page: $pets"

grow=$(section grow)
grep -q '^stepper event: Error { message: "The stepper stopped: the program was using [0-9]* MB of memory, over its 32 MB limit." }' \
  <<< "$grow" || fail "the stepper did not stop at the memory limit: $(grep '^stepper event: [EF]' <<< "$grow")"
grep -q '^stepper panel: Step [0-9]* of [0-9]* | ' <<< "$grow" || fail "the steps before the stop are gone"
echo PASS
