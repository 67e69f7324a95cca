# The Visualizer's text under the software renderer and OpenGL: the same
# step deep in a factorial at the fit zoom of a narrow dock (about 80 %), where
# the software renderer once drew "Top level" as "Top |eve|", a 4 as a blob
# and * as a dot. Each renderer shows the step with its zoom at rest and
# quits with status 0; the screenshots are for looking at.
source "$(dirname "$0")/../lib.sh"

mkdir -p "$case_dir/run"
printf '#lang racket\n(define (fact n)\n  (if (= n 0)\n      1\n      (* n (fact (- n 1)))))\n(fact 6)\n' \
  > "$case_dir/run/fact.rkt"
steps='{"wait_until": "racket-ready"},
  {"open": "'"$case_dir"'/run/fact.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+shift+v"}, {"wait_frames": 3}, {"wait_until": "viz-ready"},
  {"right_panel_width": 460}, {"wait_frames": 5},
  {"show_viz_step": 9}, {"wait_frames": 3}, {"wait_until": "viz-ready"},
  {"log_state": true}, {"screenshot": "@RUN_DIR@/viz-text.png"}'
for renderer in software opengl; do
  script=$(script_file "$renderer" '{"steps": ['"$steps"', {"quit": true}]}')
  NV_GUI_RENDERER=$renderer run_case "$renderer" "$script"
  expect_status 0 "$renderer"
  expect_json "$(logged state 1)" "0.6 <= v['viz_zoom'] <= 0.95" "$renderer: the fit zoom"
  expect_line "automation: saved $run/viz-text.png" "$renderer"
  [ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/viz-text.png" "$NV_GUI_KEEP_SHOTS/$renderer-viz-text.png"
done
echo PASS
