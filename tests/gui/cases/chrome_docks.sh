# The window chrome on a file of the Racket distribution: the tab strip with
# an untitled tab beside it, the status bar with the caret position and the
# breadcrumb, and the Files panel moved to the bottom panel through its tab's
# context menu, the right dock set to 400 points by the automation step.
# The screenshots are kept for looking at.
source "$(dirname "$0")/../lib.sh"

original=/usr/share/racket/collects/racket/string.rkt
[ -r "$original" ] || fail "no Racket distribution at $original (scripts/install-deps)"
mkdir -p "$case_dir/chrome"
cp "$original" "$case_dir/chrome/string.rkt"
# The Files tab is the first icon of the left dock (6 points in, below the
# 46-point title bar); its menu opens at the pointer, "Move to Bottom Panel"
# in its second row.
script=$(script_file chrome '{"steps": [
  {"new_file": true}, {"type": "(+ 1 2)"}, {"open": "@RUN_DIR@/string.rkt"}, {"wait_frames": 10},
  {"key": "ctrl+alt+down"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/chrome-tabs.png"},
  {"right_click": [26, 66]}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/chrome-menu.png"},
  {"click": [66, 114]}, {"right_panel_width": 400}, {"wait_frames": 20},
  {"screenshot": "@RUN_DIR@/chrome-moved.png"}, {"quit": true}]}')
NV_GUI_SETTINGS='{"cursor_blink": false}' run_case chrome "$script"
expect_status 0 chrome
for shot in chrome-tabs chrome-menu chrome-moved; do
  expect_line "automation: saved $run/$shot.png" chrome
  [ -s "$run/$shot.png" ] || fail "no screenshot $shot"
  [ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/$shot.png" "$NV_GUI_KEEP_SHOTS/"
done
echo PASS
