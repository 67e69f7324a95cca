# The stepper and the macro stepper as a new user tries them: Ctrl+Shift+E
# on a Beginning Student file shows the first reduction with its redex
# marked in the editor; the toolbar and the arrow keys page; Restart steps
# again; Kill stops a long stepper at its first 500 steps; a division by
# zero ends in a red box; a picture's step shows the picture, enlarged under
# the pointer; an Intermediate-with-lambda file steps, side by side in an
# 837-point panel; Advanced Student and #lang racket/base are refused;
# Ctrl+Shift+M pages a macro's steps.
source "$(dirname "$0")/../lib.sh"

shots() {
  [ -n "${NV_GUI_KEEP_SHOTS:-}" ] || return 0
  for f in "$@"; do cp "$run/$f" "$NV_GUI_KEEP_SHOTS/" || fail "no screenshot $f"; done
}

mkdir -p "$case_dir/run"
printf '#lang htdp/bsl\n(+ (* 2 3) 4)\n' > "$case_dir/run/arith.rkt"
printf '#lang htdp/bsl\n(+ 1 (/ 1 0))\n' > "$case_dir/run/div.rkt"
printf '#lang htdp/bsl\n(require 2htdp/image)\n(beside (circle 20 "solid" "red") (square 30 "solid" "blue"))\n' \
  > "$case_dir/run/pic.rkt"
printf '#lang htdp/isl+\n(map (lambda (x) (* x x)) (list 1 2))\n' > "$case_dir/run/isl.rkt"
printf '#lang htdp/asl\n(+ 1 2)\n' > "$case_dir/run/asl.rkt"
printf '#lang racket/base\n(+ 1 2)\n' > "$case_dir/run/base.rkt"
printf '#lang htdp/bsl\n(define (count n) (if (= n 0) 0 (count (- n 1))))\n(count 300)\n' > "$case_dir/run/count.rkt"
printf '#lang racket\n(define-syntax-rule (swap! a b) (let ([t a]) (set! a b) (set! b t)))\n(define x 1)\n(define y 2)\n(swap! x y)\n' \
  > "$case_dir/run/swap.rkt"

# In the default 1480 x 940 window the right dock holds the Stepper: its
# Next and Restart buttons at the toolbar's ends, the body below; the
# picture of pic.rkt's first step sits on the After box's row.
script=$(script_file run '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "@RUN_DIR@/arith.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+shift+e"}, {"wait_frames": 3}, {"wait_until": "stepper-settled"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/step-first.png"},
  {"click": [1040, 112]}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/step-next.png"},
  {"click": [1200, 600]}, {"wait_frames": 2},
  {"key": "right"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/step-finish.png"},
  {"key": "left"}, {"wait_frames": 3}, {"key": "left"}, {"wait_frames": 5},
  {"log": "restart"},
  {"click": [1447, 112]}, {"wait_frames": 3}, {"wait_until": "stepper-settled"}, {"wait_frames": 5},

  {"open": "@RUN_DIR@/count.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+shift+e"}, {"wait_frames": 3}, {"wait_until": "stepper-settled"}, {"wait_frames": 5},
  {"log": "kill"},
  {"key": "ctrl+k"}, {"wait_frames": 3}, {"wait_until": "stepper-settled"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/step-killed.png"},
  {"log": "killed"},

  {"open": "@RUN_DIR@/div.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+shift+e"}, {"wait_frames": 3}, {"wait_until": "stepper-settled"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/step-error.png"},

  {"open": "@RUN_DIR@/pic.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+shift+e"}, {"wait_frames": 3}, {"wait_until": "stepper-settled"}, {"wait_frames": 5},
  {"hover": [1047, 329]}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/step-picture.png"},
  {"hover": [1200, 700]}, {"wait_frames": 3},

  {"open": "@RUN_DIR@/isl.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+shift+e"}, {"wait_frames": 3}, {"wait_until": "stepper-settled"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/step-isl.png"},

  {"log": "refusals"},
  {"open": "@RUN_DIR@/asl.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+shift+e"}, {"wait_frames": 10},
  {"screenshot": "@RUN_DIR@/step-advanced.png"},
  {"open": "@RUN_DIR@/base.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+shift+e"}, {"wait_frames": 10},
  {"screenshot": "@RUN_DIR@/step-racket-base.png"},
  {"log": "macros"},

  {"open": "@RUN_DIR@/swap.rkt"}, {"wait_frames": 5}, {"wait_until": "server-idle"},
  {"key": "ctrl+shift+m"}, {"wait_frames": 3}, {"wait_until": "macros-ready"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/macros.png"},
  {"quit": true}]}')
NORVALEN_TRACE=1 run_case run "$script"
expect_status 0 run
shots step-first.png step-next.png step-finish.png step-killed.png step-error.png step-picture.png step-isl.png \
  step-advanced.png step-racket-base.png macros.png
section() { sed -n "/^automation: $1\$/,\$p" <<< "$err"; }
before() { sed -n "1,/^automation: $1\$/p" <<< "$err"; }

# (+ (* 2 3) 4) in its file: the redex (* 2 3) at 18..25, then the whole sum.
paging=$(before restart | grep '^stepper panel: ')
for line in 'stepper panel: Step 1 of 3 | mark 18..25' 'stepper panel: Step 2 of 3 | mark 15..28' \
            'stepper panel: Step 3 of 3 | no mark'; do
  grep -qxF "$line" <<< "$paging" || fail "paging never showed \"$line\": $paging"
done
grep -q '^stepper event: Finished { count: 2 }' <<< "$err" || fail "arith.rkt did not finish after 2 steps"
[ "$(section restart | sed '/^automation: refusals$/q' | grep -c '^stepper event: Finished { count: 2 }')" -ge 1 ] ||
  fail "Restart did not step arith.rkt again"
killed=$(section kill | sed '/^automation: killed$/q')
grep -q '^stepper event: Finished' <<< "$killed" && fail "the killed stepper still reported its end"
grep -qxF 'stepper panel: Step 1 of 500 | mark 65..76' <<< "$killed" ||
  fail "after Kill the counter does not read 500 steps, all there are: $(grep '^stepper panel' <<< "$killed")"
grep -q '^stepper event: StepError' <<< "$err" || fail "the division by zero gave no failing step"
grep -q '^stepper event: Step .*images: {[^}]' <<< "$err" || fail "no step carried a picture"
refusals=$(section refusals | sed '/^automation: macros$/q')
grep -q '^stepper event: ' <<< "$refusals" && fail "a refused language started a stepper: $refusals"
grep -qxF 'macro panel: Step 1 of 1  ·  Macro transformation' <<< "$err" || fail "the macro stepper showed no swap! step"

# A window wide enough for an 837-point Stepper: before and after side by side.
wide=$(script_file wide '{"window": [1900, 1000], "steps": [
  {"wait_until": "racket-ready"},
  {"open": "@RUN_DIR@/../run/isl.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+shift+e"}, {"wait_frames": 3}, {"wait_until": "stepper-settled"},
  {"right_panel_width": 837}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/step-side-by-side.png"},
  {"quit": true}]}')
NORVALEN_TRACE=1 run_case wide "$wide"
expect_status 0 wide
shots step-side-by-side.png
grep -qxF 'stepper panel: Step 1 of 6 | mark 16..53' <<< "$err" || fail "isl.rkt did not step in the wide window"
echo PASS
