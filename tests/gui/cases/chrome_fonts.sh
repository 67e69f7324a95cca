# The chrome's glyphs and text as drawn, in a dark and a light theme under
# the software renderer: the title bar with the side docks open, then closed
# by clicks on their toggles (each toggle shows its dock's state by its glyph
# alone, never drawn selected), Vietnamese text in the editor (drawn with the
# editor's fonts, not a fallback), Vim's "/" prompt with its search glyph,
# and the Visualizer's diagram a zoom step below its fit (64 %).
# NV_GUI_KEEP_SHOTS keeps the screenshots.
source "$(dirname "$0")/../lib.sh"
command -v python3 > /dev/null || fail "no python3 (scripts/install-deps)"

mkdir -p "$case_dir/files"
printf '#lang racket\n;; Ti\xe1\xba\xbfng Vi\xe1\xbb\x87t: \xe1\xbb\xa8ng d\xe1\xbb\xa5ng \xe1\xba\xa0\xe1\xba\xa1 x\xc2\xb2 x\xe2\x82\x81\n(define greeting "Ti\xe1\xba\xbfng Vi\xe1\xbb\x87t")\n(define (sum-list xs)\n  (if (null? xs) 0 (+ (car xs) (sum-list (cdr xs)))))\n(sum-list (list 1 2 3))\n' \
  > "$case_dir/files/viet.rkt"
printf '#lang racket
(define (sum-list xs)
  (if (null? xs) 0 (+ (car xs) (sum-list (cdr xs)))))
(sum-list (list 1 2 3))
' \
  > "$case_dir/files/sum.rkt"

# The toggles of the 1480-point window, right to left (30 wide, 2 apart,
# 10 from the edge): right sidebar, bottom panel, left sidebar.
toggles='1440 1408 1376'

# check_title_bar <open.bmp> <closed.bmp>: the left and right toggles show
# other glyphs once their docks are closed, the bottom one (closed in both)
# the same, and no toggle is filled: inside each cell, above its glyph, the
# bar's own colour shows, as it does above the cell.
check_title_bar() {
  python3 - "$1" "$2" $toggles << 'EOF'
import struct, sys
def load(path):
    data = open(path, 'rb').read()
    offset, = struct.unpack_from('<I', data, 10)
    w, h = struct.unpack_from('<ii', data, 18)
    bpp, = struct.unpack_from('<H', data, 28)
    step = bpp // 8
    row = (w * step + 3) & ~3
    def px(x, y):
        r = (h - 1 - y) if h > 0 else y
        i = offset + r * row + x * step
        return tuple(data[i:i + 3])
    return px
opened, closed = load(sys.argv[1]), load(sys.argv[2])
right, bottom, left = (int(x) for x in sys.argv[3:6])
def cell(px, x0):
    return [px(x, y) for y in range(8, 38) for x in range(x0, x0 + 30)]
errors = []
for name, x0, changes in (('right', right, True), ('bottom', bottom, False), ('left', left, True)):
    if (cell(opened, x0) != cell(closed, x0)) != changes:
        errors.append(f'{name} toggle: glyph {"unchanged" if changes else "changed"}')
    for shot, px in (('open', opened), ('closed', closed)):
        if px(x0 + 15, 10) != px(x0 + 15, 2):
            errors.append(f'{name} toggle drawn filled with the docks {shot}: {px(x0 + 15, 10)} against {px(x0 + 15, 2)}')
if errors:
    sys.exit('; '.join(errors))
EOF
}

for theme in "One Dark" "One Light"; do
  tag=$(tr 'A-Z ' 'a-z-' <<< "$theme")
  # The pointer rests in the editor for every shot, so no toggle is hovered.
  script=$(script_file "$tag" '{"steps": [
    {"open": "'"$case_dir"'/files/viet.rkt"}, {"wait_frames": 8}, {"hover": [700, 600]}, {"wait_frames": 3},
    {"screenshot": "@RUN_DIR@/docks-open.png"}, {"screenshot": "@RUN_DIR@/docks-open.bmp"},
    {"click": [1455, 23]}, {"click": [1391, 23]}, {"hover": [700, 600]}, {"wait_frames": 20},
    {"screenshot": "@RUN_DIR@/docks-closed.png"}, {"screenshot": "@RUN_DIR@/docks-closed.bmp"},
    {"click": [700, 300]}, {"key": "esc"}, {"type": "/sum"}, {"wait_frames": 5},
    {"screenshot": "@RUN_DIR@/vim-search.png"}, {"key": "esc"}, {"quit": true}]}')
  NV_GUI_SETTINGS='{"cursor_blink": false, "vim_mode": true, "theme": "'"$theme"'"}' run_case "$tag" "$script"
  expect_status 0 "$tag"
  for shot in docks-open.png docks-open.bmp docks-closed.png docks-closed.bmp vim-search.png; do
    expect_line "automation: saved $run/$shot" "$tag"
  done
  out=$(check_title_bar "$run/docks-open.bmp" "$run/docks-closed.bmp" 2>&1) || fail "$tag: $out"
  if [ -n "${NV_GUI_KEEP_SHOTS:-}" ]; then
    for shot in docks-open docks-closed vim-search; do cp "$run/$shot.png" "$NV_GUI_KEEP_SHOTS/$tag-$shot.png"; done
  fi
done

# The diagram of a recursive sum at its tenth step, fitted (77 %), then a
# zoom step out (64 %): its code drawn below the size it was baked at.
script=$(script_file viz '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "'"$case_dir"'/files/sum.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+shift+v"}, {"wait_frames": 3}, {"wait_until": "viz-ready"},
  {"show_viz_step": 9}, {"wait_frames": 30}, {"wait_until": "viz-ready"},
  {"click_id": "viz-zoom-out"}, {"wait_frames": 30}, {"wait_until": "viz-ready"}, {"hover": [700, 600]},
  {"wait_frames": 3}, {"screenshot": "@RUN_DIR@/viz-zoomed.png"}, {"quit": true}]}')
NV_GUI_SETTINGS='{"cursor_blink": false}' run_case viz "$script"
expect_status 0 viz
expect_line "automation: saved $run/viz-zoomed.png" viz
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/viz-zoomed.png" "$NV_GUI_KEEP_SHOTS/"
echo PASS
