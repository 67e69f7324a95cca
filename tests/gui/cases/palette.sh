# The palette over a copy of the Racket collects folder:
# - the command rows, then quick open "rktlist" opens racket/list.rkt
#   (typed text is saved into that file);
# - Go to Line 42 puts the caret on line 42;
# - the theme picker's Enter keeps the theme, its Escape restores the old
#   one and writes no settings;
# - the palette's "new file" opens the prompt, which makes the file.
source "$(dirname "$0")/../lib.sh"

src=/usr/share/racket/collects/racket
[ -r "$src/list.rkt" ] || fail "no Racket distribution at $src (scripts/install-deps)"
settings='{"cursor_blink": false, "auto_close_brackets": false, "vim_mode": false}'
proj=$case_dir/proj
mkdir -p "$proj/collects"
cp -r "$src" "$proj/collects/racket"

script=$(script_file open '{"steps": [
  {"open_folder": "'"$proj"'"}, {"wait_until": "project-indexed"},
  {"command": "Palette"}, {"wait_frames": 5}, {"screenshot": "@RUN_DIR@/commands.png"},
  {"key": "esc"}, {"wait_frames": 3},
  {"command": "QuickOpen"}, {"wait_frames": 3}, {"type": "rktlist"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/quick.png"},
  {"key": "enter"}, {"wait_frames": 10},
  {"command": "GoToLine"}, {"wait_frames": 3}, {"type": "42"}, {"key": "enter"}, {"wait_frames": 5},
  {"type": "QQ"}, {"key": "ctrl+s"}, {"wait_until": "saved"},
  {"command": "SelectTheme"}, {"wait_frames": 3}, {"key": "down"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/themes.png"},
  {"key": "esc"}, {"wait_frames": 3}, {"wait_until": "settings-saved"}, {"quit": true}]}')
NV_GUI_CONFIG_DIR=$case_dir/config NV_GUI_SETTINGS=$settings run_case open "$script"
expect_status 0 open
if [ -n "${NV_GUI_KEEP_SHOTS:-}" ]; then
  cp "$case_dir/open/commands.png" "$case_dir/open/quick.png" "$case_dir/open/themes.png" "$NV_GUI_KEEP_SHOTS/"
fi
line=$(sed -n 42p "$proj/collects/racket/list.rkt")
[ "${line:0:2}" = "QQ" ] || fail "line 42 of list.rkt is: $line"
cmp -s <(sed 42d "$proj/collects/racket/list.rkt") <(sed 42d "$src/list.rkt") || fail "list.rkt changed elsewhere"
grep -q '"theme"' "$case_dir/config/settings.json" && fail "Escape wrote a theme: $(cat "$case_dir/config/settings.json")"

script=$(script_file pick '{"steps": [
  {"open_folder": "'"$proj"'"}, {"wait_until": "project-indexed"},
  {"command": "Palette"}, {"wait_frames": 3}, {"type": "new file"}, {"wait_frames": 3}, {"key": "enter"},
  {"wait_frames": 5}, {"type": "made"}, {"wait_frames": 2}, {"screenshot": "@RUN_DIR@/prompt.png"},
  {"key": "enter"}, {"wait_frames": 10},
  {"command": "About"}, {"wait_frames": 5}, {"screenshot": "@RUN_DIR@/about.png"}, {"key": "esc"}, {"wait_frames": 3},
  {"command": "SelectTheme"}, {"wait_frames": 3}, {"key": "down"}, {"wait_frames": 3},
  {"key": "enter"}, {"wait_frames": 3}, {"wait_until": "settings-saved"}, {"quit": true}]}')
NV_GUI_CONFIG_DIR=$case_dir/config NV_GUI_SETTINGS=$settings run_case pick "$script"
expect_status 0 pick
[ "$(cat "$proj/made.rkt"; echo x)" = "$(printf '#lang racket\n\nx')" ] || fail "the prompt made no made.rkt"
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$case_dir/pick/prompt.png" "$case_dir/pick/about.png" "$NV_GUI_KEEP_SHOTS/"
grep -q '"theme"' "$case_dir/config/settings.json" || fail "Enter kept no theme: $(cat "$case_dir/config/settings.json")"

echo PASS
