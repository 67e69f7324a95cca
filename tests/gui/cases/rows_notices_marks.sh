# Details a new user sees at once, in the real window:
# - the palette's command and symbol rows mark the letters the query
#   matched; a symbol row shows its kind's glyph and its line;
# - a notice stays clear of the Interactions panel's input (the clock held
#   from the check to the state's log, so that the notice outlasts them);
# - What's New draws its rules and code spans;
# - a terminal draws "e" + U+0301 and a Devanagari cluster whole.
source "$(dirname "$0")/../lib.sh"

shots() {
  [ -n "${NV_GUI_KEEP_SHOTS:-}" ] || return 0
  for f in "$@"; do cp "$run/$f" "$NV_GUI_KEEP_SHOTS/" || fail "no screenshot $f"; done
}

settings='{"cursor_blink": false, "vim_mode": false}'
mkdir -p "$case_dir/proj"
printf '#lang racket\n(define (helper x) x)\n\n(define-syntax-rule (swap! a b) (void))\n(struct point (x y))\n(define limit 10)\n' \
  > "$case_dir/proj/defs.rkt"
script=$(script_file looks '{"steps": [
  {"wait_until": "racket-ready"},
  {"open_folder": "'"$case_dir/proj"'"}, {"open": "'"$case_dir/proj/defs.rkt"'"}, {"wait_until": "check-done"},
  {"command": "Palette"}, {"wait_frames": 3}, {"type": "run"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/palette_commands.png"}, {"key": "esc"}, {"wait_frames": 3},
  {"command": "GoToSymbol"}, {"wait_frames": 3}, {"type": "p"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/palette_symbols.png"}, {"key": "esc"}, {"wait_frames": 3},
  {"hold_clock": true},
  {"command": "CheckSyntax"}, {"wait_until": "check-done"}, {"wait_until": "notice-shown"}, {"wait_frames": 3},
  {"screenshot": "@RUN_DIR@/notice.png"}, {"log_state": true},
  {"hold_clock": false},
  {"command": "WhatsNew"}, {"wait_frames": 8}, {"screenshot": "@RUN_DIR@/whats_new.png"},
  {"hover": [740, 500]}, {"scroll": [0, -12]}, {"wait_frames": 8}, {"screenshot": "@RUN_DIR@/whats_new_rules.png"},
  {"key": "esc"}, {"wait_frames": 3},
  {"command": "NewTerminal"},
  {"type": "printf '"'"'cafe\\u0301 \\u0915\\u094d\\u0937\\u093f o\\u0308\\n'"'"'; exit"}, {"key": "enter"},
  {"wait_until": "terminal-exited"},
  {"screenshot": "@RUN_DIR@/terminal_marks.png"}, {"log_terminal": true},
  {"quit": true}]}')
NV_GUI_CONFIG_DIR=$case_dir/config NV_GUI_SETTINGS=$settings run_case looks "$script"
expect_status 0 looks
expect_json "$(logged state 1)" 'len(v["notices"]) == 1 and v["notices"][0]["drawn"]' "no notice drawn after Check Syntax"
# The printed line comes back whole: the accent, the conjunct's virama and
# vowel sign and the diaeresis kept after their letters.
expect_json "$(logged terminal 1)" '"\ncafe\u0301 \u0915\u094d\u0937\u093f o\u0308" in v["text"]' \
  "the terminal did not keep the clusters"
shots palette_commands.png palette_symbols.png notice.png whats_new.png whats_new_rules.png terminal_marks.png
echo PASS
