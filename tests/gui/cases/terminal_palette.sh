# Ctrl+Shift+P in a focused terminal opens the palette, and the program in
# the terminal reads nothing for it: the program logs every byte it reads,
# "a" is typed before the chord, then the palette toggles Vim mode.
source "$(dirname "$0")/../lib.sh"

got=$case_dir/got
shell=$case_dir/logger.sh
printf '#!/bin/sh\nstty raw -echo\nprintf ready\nexec cat > "%s"\n' "$got" > "$shell"
chmod +x "$shell"
settings='{"cursor_blink": false, "vim_mode": false, "shell": "'"$shell"'"}'
script=$(script_file palette '{"steps": [
  {"command": "NewTerminal"}, {"wait_until": "terminal-printed"},
  {"type": "a"}, {"key": "ctrl+shift+p"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/terminal_palette.png"},
  {"type": "toggle vim"}, {"wait_frames": 3}, {"key": "enter"}, {"wait_frames": 3},
  {"wait_until": "settings-saved"}, {"quit": true}]}')
NV_GUI_CONFIG_DIR=$case_dir/config NV_GUI_SETTINGS=$settings run_case palette "$script"
expect_status 0 palette
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/terminal_palette.png" "$NV_GUI_KEEP_SHOTS/"
[ "$(od -An -c "$got" | tr -d ' \n')" = "a" ] || fail "the program read: $(od -An -c "$got")"
grep -q '"vim_mode": *true' "$case_dir/config/settings.json" ||
  fail "the palette did not toggle Vim mode: $(cat "$case_dir/config/settings.json")"
echo PASS
