# Tall pictures in Interactions under the software renderer and OpenGL:
# SDL's software rasteriser read far outside a picture's texture when the
# picture, scaled to the panel's width, reached far past the panel (its
# texel coordinates overflowed) and the program died. Each size is Run in
# one program per renderer, shown at the end of its transcript, and the
# program quits with status 0.
source "$(dirname "$0")/../lib.sh"

sizes="1500x6000 2000x10000 2500x5000 1000x10000 10000x10000"
mkdir -p "$case_dir/pictures"
steps='{"wait_until": "racket-ready"}'
for s in $sizes; do
  w=${s%x*} h=${s#*x}
  printf '#lang racket\n(require 2htdp/image)\n(rectangle %s %s "solid" "red")\n' "$w" "$h" > "$case_dir/pictures/r$s.rkt"
  steps="$steps, {\"open\": \"$case_dir/pictures/r$s.rkt\"}, {\"key\": \"ctrl+r\"}, {\"wait_until\": \"run-finished\"},
    {\"wait_frames\": 5}, {\"screenshot\": \"@RUN_DIR@/r$s.png\"}"
done
for renderer in software opengl; do
  script=$(script_file "$renderer" '{"steps": ['"$steps"', {"quit": true}]}')
  NV_GUI_RENDERER=$renderer run_case "$renderer" "$script"
  expect_status 0 "$renderer"
  for s in $sizes; do
    expect_line "automation: saved $run/r$s.png" "$renderer"
    [ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/r$s.png" "$NV_GUI_KEEP_SHOTS/$renderer-r$s.png"
  done
done
echo PASS
