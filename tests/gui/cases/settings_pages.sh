# The settings panel in the real window:
# - the four pages, clicked through from the navigation column, with a
#   hand-edited memory limit and line length guide shown as "1.5 GB" and "90";
# - a theme card click reaches settings.json, with no temporary file left;
# - a second start that changes nothing leaves settings.json byte for byte.
source "$(dirname "$0")/../lib.sh"

settings='{"cursor_blink": false, "memory_limit_mb": 1536, "wrap_guide_column": 90}'
# A 1280 x 800 window: the panel is 860 x 620 from (210, 90); the entries
# are 36 points apart from y = 166, the first theme card is near (530, 200).
script=$(script_file pages '{"window": [1280, 800], "steps": [
  {"wait_until": "racket-ready"},
  {"command": "Settings"}, {"wait_frames": 8}, {"screenshot": "@RUN_DIR@/appearance.png"},
  {"click": [310, 202]}, {"wait_frames": 8}, {"screenshot": "@RUN_DIR@/editor.png"},
  {"hover": [700, 500]}, {"wait_frames": 2}, {"scroll": [0, -40]}, {"wait_frames": 8}, {"screenshot": "@RUN_DIR@/editor_end.png"},
  {"click": [310, 238]}, {"wait_frames": 8}, {"screenshot": "@RUN_DIR@/racket.png"},
  {"click": [310, 274]}, {"wait_frames": 8}, {"screenshot": "@RUN_DIR@/terminal.png"},
  {"click": [310, 166]}, {"wait_frames": 8},
  {"click": [700, 200]}, {"wait_frames": 3}, {"wait_until": "settings-saved"}, {"screenshot": "@RUN_DIR@/chosen.png"},
  {"hover": [700, 500]}, {"wait_frames": 2}, {"scroll": [0, -40]}, {"wait_frames": 8},
  {"screenshot": "@RUN_DIR@/graphics.png"}, {"click": [660, 681]}, {"wait_frames": 5},
  {"key": "esc"}, {"wait_frames": 3}, {"wait_until": "settings-saved"}, {"quit": true}]}')
NV_GUI_CONFIG_DIR=$case_dir/config NV_GUI_SETTINGS=$settings run_case pages "$script"
expect_status 0 pages
if [ -n "${NV_GUI_KEEP_SHOTS:-}" ]; then
  for s in appearance editor editor_end racket terminal chosen graphics; do cp "$case_dir/pages/$s.png" "$NV_GUI_KEEP_SHOTS/settings_$s.png"; done
fi
json=$case_dir/config/settings.json
theme=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("theme",""))' "$json") ||
  fail "settings.json is not valid JSON: $(cat "$json")"
[ -n "$theme" ] && [ "$theme" != "Ovrel One Dark" ] || fail "the card click stored no other theme: $(cat "$json")"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); sys.exit(0 if d["memory_limit_mb"]==1536 and d["wrap_guide_column"]==90 else 1)' "$json" ||
  fail "hand-edited values were lost: $(cat "$json")"
leftovers=$(find "$case_dir/config" -maxdepth 1 -name 'settings.json?*' -o -maxdepth 1 -name '.settings*' -o -maxdepth 1 -name '*.tmp')
[ -z "$leftovers" ] || fail "temporary files left: $leftovers"

# The OpenGL radio writes the renderer file (the environment's choice still
# wins for this run, so no restart prompt shows).
grep -q "opengl" "$case_dir/config/renderer" 2>/dev/null ||
  fail "the OpenGL radio wrote no renderer file"
rm -f "$case_dir/config/renderer"

cp "$json" "$case_dir/before.json"
# It waits for the start's work to finish, so that any write that work
# made would be seen.
script=$(script_file again '{"steps": [{"wait_until": "racket-ready"}, {"wait_frames": 5},
  {"wait_until": "settings-saved"}, {"quit": true}]}')
NV_GUI_CONFIG_DIR=$case_dir/config run_case again "$script"
expect_status 0 again
cmp -s "$case_dir/before.json" "$json" || fail "a start that changed nothing rewrote settings.json"

# Paths that do not exist: Racket is reported missing in the status bar, the
# terminal shows that its shell failed to start, settings.json stays valid.
settings='{"racket_path": "/nonexistent/racket", "shell": "/nonexistent/shell"}'
script=$(script_file bad '{"window": [1280, 800], "steps": [
  {"wait_until": "racket-missing"}, {"command": "NewTerminal"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/bad_paths.png"}, {"quit": true}]}')
NV_GUI_CONFIG_DIR=$case_dir/bad NV_GUI_SETTINGS=$settings run_case bad "$script"
expect_status 0 bad
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$case_dir/bad/bad_paths.png" "$NV_GUI_KEEP_SHOTS/settings_bad_paths.png"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); sys.exit(0 if d["racket_path"]=="/nonexistent/racket" and d["shell"]=="/nonexistent/shell" else 1)' \
  "$case_dir/bad/settings.json" || fail "settings.json lost the paths: $(cat "$case_dir/bad/settings.json")"

echo PASS
