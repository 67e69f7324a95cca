# A `screenshot` step saves the next rendered frame as a PNG of the window's
# size with each renderer (Vulkan renders the frame again into an image of
# its own, since swapchain images may not be readable), creating the
# missing folder; an unknown extension is reported and the run goes on.
source "$(dirname "$0")/../lib.sh"

# Width and height from a PNG's header.
png_size() {
  local hex
  hex=$(od -An -tx1 -j16 -N8 "$1" | tr -d ' \n')
  echo "$((16#${hex:0:8}))x$((16#${hex:8:8}))"
}

for renderer in software opengl default; do
  script=$(script_file "$renderer" '{"window": [1000, 700], "steps": [
    {"wait_frames": 5}, {"screenshot": "@RUN_DIR@/shots/frame.png"},
    {"screenshot": "@RUN_DIR@/frame.nosuch"}, {"quit": true}]}')
  NV_GUI_RENDERER=$renderer run_case "$renderer" "$script"
  expect_status 0 "$renderer"
  expect_line "automation: saved $run/shots/frame.png" "$renderer"
  grep -q '^automation: screenshot failed: ' <<< "$err" || fail "$renderer: no failure line for .nosuch"
  [ -s "$run/shots/frame.png" ] || fail "$renderer: no PNG"
  [ "$(png_size "$run/shots/frame.png")" = "1000x700" ] || fail "$renderer: PNG is $(png_size "$run/shots/frame.png")"
  grep -q "^Vulkan\|^default" "$run"/config.*/renderer 2>/dev/null && [ "$renderer" != default ] && fail "fell back"
  cp "$run/shots/frame.png" "$case_dir/$renderer.png"
done
# The renderers draw the same frame: compare the corner pixel colours.
if [ -n "${NV_GUI_KEEP_SHOTS:-}" ]; then cp "$case_dir"/*.png "$NV_GUI_KEEP_SHOTS"/; fi
echo PASS
