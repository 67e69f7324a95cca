# Very large pictures under the software renderer and OpenGL: 40000 x 1000,
# 65535 x 600 and 300 x 150000, each red over seven tenths of its long side
# and blue beyond. SDL's software copy computed their texels wrong (stripes,
# a solid bar, rows shifted by 131072); the Visualizer drew pictures with a
# side over 4096 as blank boxes. Each is Run and shown at the end of its
# transcript, then the three are Visualized in one program; every program
# quits with status 0 and the screenshots are for looking at.
source "$(dirname "$0")/../lib.sh"

mkdir -p "$case_dir/pictures"
picture() {  # <w> <h>: the picture's expression
  local w=$1 h=$2
  if [ "$w" -gt "$h" ]; then
    echo "(beside (rectangle $((w * 7 / 10)) $h \"solid\" \"red\") (rectangle $((w - w * 7 / 10)) $h \"solid\" \"blue\"))"
  else
    echo "(above (rectangle $w $((h * 7 / 10)) \"solid\" \"red\") (rectangle $w $((h - h * 7 / 10)) \"solid\" \"blue\"))"
  fi
}
sizes="40000x1000 65535x600 300x150000"
steps='{"wait_until": "racket-ready"}'
defs=""
for s in $sizes; do
  w=${s%x*} h=${s#*x}
  printf '#lang racket\n(require 2htdp/image)\n%s\n' "$(picture "$w" "$h")" > "$case_dir/pictures/p$s.rkt"
  defs="$defs(define p$s $(picture "$w" "$h"))\n"
  steps="$steps, {\"open\": \"$case_dir/pictures/p$s.rkt\"}, {\"key\": \"ctrl+r\"}, {\"wait_until\": \"run-finished\"},
    {\"wait_frames\": 5}, {\"screenshot\": \"@RUN_DIR@/p$s.png\"}"
done
printf "#lang racket\n(require 2htdp/image)\n$defs(list p40000x1000 p65535x600 p300x150000)\n" > "$case_dir/pictures/viz.rkt"
steps="$steps, {\"open\": \"$case_dir/pictures/viz.rkt\"}, {\"key\": \"ctrl+shift+v\"}, {\"wait_frames\": 3},
  {\"wait_until\": \"viz-ready\"}, {\"show_viz_step\": 1000}, {\"wait_frames\": 3}, {\"wait_until\": \"viz-ready\"},
  {\"screenshot\": \"@RUN_DIR@/viz.png\"}"
for renderer in software opengl; do
  script=$(script_file "$renderer" '{"steps": ['"$steps"', {"quit": true}]}')
  NV_GUI_RENDERER=$renderer run_case "$renderer" "$script"
  expect_status 0 "$renderer"
  for shot in p40000x1000 p65535x600 p300x150000 viz; do
    expect_line "automation: saved $run/$shot.png" "$renderer"
    [ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/$shot.png" "$NV_GUI_KEEP_SHOTS/$renderer-$shot.png"
  done
done
echo PASS
