# The Visualizer as a new user tries it: Ctrl+Shift+V on a slow program
# shows "Recording…"; on a factorial the player steps with the arrow keys
# once a click in the diagram took them from the editor (over, out, back),
# plays to the end, quotes the output so far and shows the work behind a
# question; "Record again" records afresh; "Jump to the next step on the
# cursor's line" finds the step of the caret's line; a list builder shows
# its cons chain and a struct tree its empty branches; another file shows
# the start view.
source "$(dirname "$0")/../lib.sh"

shots() {
  [ -n "${NV_GUI_KEEP_SHOTS:-}" ] || return 0
  for f in "$@"; do cp "$run/$f" "$NV_GUI_KEEP_SHOTS/" || fail "no screenshot $f"; done
}

mkdir -p "$case_dir/run"
printf '#lang racket\n(sleep 4)\n(define (twice x) (* 2 x))\n(twice 1)\n' > "$case_dir/run/slow.rkt"
printf '#lang racket\n(define (fact n)\n  (if (= n 0)\n      1\n      (* n (fact (- n 1)))))\n(displayln "start")\n(fact 3)' \
  > "$case_dir/run/fact.rkt"
printf '#lang racket\n(define (count-up n acc)\n  (if (= n 0) acc (count-up (- n 1) (+ acc 1))))\n(count-up 2 0)\n' \
  > "$case_dir/run/tail.rkt"
printf '#lang racket\n(define (build n)\n  (if (= n 0) (list) (cons n (build (- n 1)))))\n(define xs (build 3))\n(length xs)\n' \
  > "$case_dir/run/list.rkt"
printf '#lang racket\n(struct node (left val right) #:transparent)\n(define t (node (node #f 1 #f) 2 #f))\n(define (total t)\n  (if (node? t) (+ (total (node-left t)) (node-val t) (total (node-right t))) 0))\n(total t)\n' \
  > "$case_dir/run/struct.rkt"
printf '#lang racket\n(+ 1 2)\n' > "$case_dir/run/other.rkt"

# In the default 1480 x 940 window the right dock (960..1480) holds the
# Visualizer once Visualize brought it forward; (1220, 300) lies in its
# diagram, (400, 300) in the editor.
script=$(script_file run '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "@RUN_DIR@/slow.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+shift+v"}, {"wait_frames": 10},
  {"screenshot": "@RUN_DIR@/viz-recording.png"},
  {"wait_until": "viz-ready"},

  {"open": "@RUN_DIR@/fact.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+shift+v"}, {"wait_frames": 3}, {"wait_until": "viz-ready"}, {"wait_frames": 3},
  {"log": "keys"},
  {"click": [400, 300]}, {"wait_frames": 3},
  {"key": "right"}, {"wait_frames": 3},
  {"log": "clicked"},
  {"click": [1220, 300]}, {"wait_frames": 3},
  {"key": "right"}, {"wait_frames": 3}, {"wait_until": "viz-ready"},
  {"log": "over"},
  {"key": "shift+right"}, {"wait_frames": 3}, {"wait_until": "viz-ready"},
  {"log": "back"},
  {"key": "shift+left"}, {"wait_frames": 3}, {"wait_until": "viz-ready"},
  {"log": "out"},
  {"show_viz_step": 6}, {"wait_frames": 3},
  {"key": "shift+up"}, {"wait_frames": 3}, {"wait_until": "viz-ready"},
  {"key": "left"}, {"wait_frames": 3}, {"wait_until": "viz-ready"},
  {"log": "play"},
  {"show_viz_step": 0}, {"wait_frames": 3},
  {"key": "space"}, {"wait_frames": 5}, {"wait_until": "viz-ready"},
  {"log": "played"},
  {"screenshot": "@RUN_DIR@/viz-output.png"},

  {"show_viz_step": 2}, {"wait_frames": 3}, {"wait_until": "viz-ready"},
  {"screenshot": "@RUN_DIR@/viz-question.png"},
  {"show_viz_step": 3}, {"wait_frames": 2},
  {"screenshot": "@RUN_DIR@/viz-call.png"},
  {"wait_until": "viz-ready"},
  {"click_id": "viz-show-work"}, {"wait_frames": 3}, {"wait_until": "viz-ready"},
  {"screenshot": "@RUN_DIR@/viz-work.png"},
  {"show_viz_step": 12}, {"wait_frames": 3}, {"wait_until": "viz-ready"},
  {"screenshot": "@RUN_DIR@/viz-return.png"},

  {"log": "jump"},
  {"click": [400, 300]}, {"wait_frames": 2},
  {"key": "ctrl+end"}, {"wait_frames": 2},
  {"show_viz_step": 0}, {"wait_frames": 3},
  {"click_id": "viz-jump-line"}, {"wait_frames": 3}, {"wait_until": "viz-ready"},
  {"log": "record again"},
  {"show_viz_step": 5}, {"wait_frames": 3},
  {"click_id": "viz-record-again"}, {"wait_frames": 3}, {"wait_until": "viz-ready"},
  {"log": "recorded again"},

  {"open": "@RUN_DIR@/tail.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+shift+v"}, {"wait_frames": 3}, {"wait_until": "viz-ready"},
  {"log": "tail"},
  {"viz_play": true}, {"wait_frames": 3}, {"wait_until": "viz-ready"},
  {"show_viz_step": 5}, {"wait_frames": 3}, {"wait_until": "viz-ready"},
  {"screenshot": "@RUN_DIR@/viz-tail.png"},

  {"open": "@RUN_DIR@/list.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+shift+v"}, {"wait_frames": 3}, {"wait_until": "viz-ready"},
  {"log": "list"},
  {"viz_play": true}, {"wait_frames": 3}, {"wait_until": "viz-ready"},
  {"show_viz_step": 13}, {"wait_frames": 3}, {"wait_until": "viz-ready"},
  {"screenshot": "@RUN_DIR@/viz-chain.png"},

  {"open": "@RUN_DIR@/struct.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+shift+v"}, {"wait_frames": 3}, {"wait_until": "viz-ready"},
  {"log": "struct"},
  {"viz_play": true}, {"wait_frames": 3}, {"wait_until": "viz-ready"},
  {"show_viz_step": 3}, {"wait_frames": 3}, {"wait_until": "viz-ready"},
  {"screenshot": "@RUN_DIR@/viz-tree.png"},
  {"log": "done"},

  {"open": "@RUN_DIR@/other.rkt"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/viz-start.png"},
  {"quit": true}]}')
NORVALEN_TRACE=1 run_case run "$script"
expect_status 0 run
shots viz-recording.png viz-output.png viz-question.png viz-call.png viz-work.png viz-return.png viz-tail.png \
  viz-chain.png viz-tree.png viz-start.png
between() { sed -n "/^automation: $1\$/,/^automation: $2\$/p" <<< "$err" | grep '^visualizer step: '; }
expect_step() {  # <from> <to> <line prefix> <what>
  grep -q -F -- "$3" <<< "$(between "$1" "$2")" || fail "$4: no \"$3\" in: $(between "$1" "$2")"
}

# fact.rkt: (fact 3) at 101..109 calls fact; its (* n (fact (- n 1))) at 58..78.
[ -z "$(between keys clicked)" ] || fail "the arrow key stepped while the editor had the keys: $(between keys clicked)"
expect_line 'visualizer step: 1 call: The program calls fact | n is 3 || n = 3 || 101..109/4 81..100/5 || boxes 2 objects 0' \
  "a click in the diagram, then the right arrow"
expect_step over back 'visualizer step: 12 return: fact returns 6' "shift+right over the call"
expect_step back out 'visualizer step: 2 question: Is n equal to 0?  No' "shift+left back to the call's depth"
expect_step out play 'visualizer step: 10 return: fact returns 1' "shift+up out of the innermost calls"
expect_step out play 'visualizer step: 9 return:' "left, one step back"
expect_step play played 'visualizer step: 14 end: The program finished | Its result is 6' "Space played to the end"
[ "$(between play played | wc -l)" = 15 ] || fail "playback did not show every step once: $(between play played)"
expect_step jump 'record again' 'visualizer step: 1 call: The program calls fact' "the jump to the caret's line (7)"
expect_step 'record again' 'recorded again' 'visualizer step: 0 define: Defining the function fact' "Record again"
expect_step tail list 'call: count-up' "tail.rkt"
expect_step list struct 'xs is (list 3 2 1)' "list.rkt"
expect_step struct done 'call: total' "struct.rkt"
echo PASS
