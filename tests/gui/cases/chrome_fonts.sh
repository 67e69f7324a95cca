# The chrome's glyphs and text as drawn, in a dark and a light theme under
# the software renderer: the title bar (each dock toggle showing its dock's
# state by its glyph), then after clicks on the toggles, Vietnamese text in the editor
# (drawn with the editor's font, not a fallback), Vim's "/" prompt with its
# search glyph, and the Visualizer's diagram zoomed out below its baked size.
# NV_GUI_KEEP_SHOTS keeps the screenshots.
source "$(dirname "$0")/../lib.sh"

mkdir -p "$case_dir/files"
printf '#lang racket\n;; Ti\xe1\xba\xbfng Vi\xe1\xbb\x87t: \xe1\xbb\xa8ng d\xe1\xbb\xa5ng \xe1\xba\xa0\xe1\xba\xa1 x\xc2\xb2 x\xe2\x82\x81\n(define (sum-list xs)\n  (if (null? xs) 0 (+ (car xs) (sum-list (cdr xs)))))\n(sum-list (list 1 2 3))\n' \
  > "$case_dir/files/viet.rkt"

for theme in "One Dark" "One Light"; do
  tag=$(tr 'A-Z ' 'a-z-' <<< "$theme")
  script=$(script_file "$tag" '{"steps": [
    {"open": "'"$case_dir"'/files/viet.rkt"}, {"wait_frames": 8},
    {"screenshot": "@RUN_DIR@/docks-open.png"},
    {"click": [1455, 23]}, {"click": [1391, 23]}, {"wait_frames": 20},
    {"screenshot": "@RUN_DIR@/docks-closed.png"},
    {"click": [1391, 23]}, {"click": [1423, 23]}, {"wait_frames": 20},
    {"screenshot": "@RUN_DIR@/docks-mixed.png"},
    {"click": [700, 300]}, {"key": "esc"}, {"type": "/sum"}, {"wait_frames": 5},
    {"screenshot": "@RUN_DIR@/vim-search.png"}, {"key": "esc"}, {"quit": true}]}')
  NV_GUI_SETTINGS='{"cursor_blink": false, "vim_mode": true, "theme": "'"$theme"'"}' run_case "$tag" "$script"
  expect_status 0 "$tag"
  for shot in docks-open docks-closed docks-mixed vim-search; do
    expect_line "automation: saved $run/$shot.png" "$tag"
    [ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/$shot.png" "$NV_GUI_KEEP_SHOTS/$tag-$shot.png"
  done
done

# The diagram of a recursive sum, fitted, then zoomed out twice (69 %).
script=$(script_file viz '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "'"$case_dir"'/files/viet.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+shift+v"}, {"wait_frames": 3}, {"wait_until": "viz-ready"}, {"wait_frames": 30},
  {"click_id": "viz-zoom-out"}, {"wait_frames": 30}, {"click_id": "viz-zoom-out"}, {"wait_frames": 40},
  {"screenshot": "@RUN_DIR@/viz-zoomed.png"}, {"quit": true}]}')
NV_GUI_SETTINGS='{"cursor_blink": false}' run_case viz "$script"
expect_status 0 viz
expect_line "automation: saved $run/viz-zoomed.png" viz
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/viz-zoomed.png" "$NV_GUI_KEEP_SHOTS/"
echo PASS
