# Cells whose chars the bundled fonts lack are shaped in an installed font:
# a terminal shows "e" + U+0301 and the Devanagari word "नमस्ते" whole,
# next to plain text drawn from the atlas.
source "$(dirname "$0")/../lib.sh"

settings='{"cursor_blink": false, "vim_mode": false}'
script=$(script_file clusters '{"steps": [
  {"command": "NewTerminal"},
  {"type": "printf '"'"'cafe\\u0301 \\u0928\\u092e\\u0938\\u094d\\u0924\\u0947 \\u0915\\u093f plain\\n'"'"'; exit"}, {"key": "enter"},
  {"wait_until": "terminal-exited"},
  {"log_terminal": true},
  {"screenshot": "@RUN_DIR@/terminal_clusters.png"},
  {"quit": true}]}')
NV_GUI_SETTINGS=$settings run_case clusters "$script"
expect_status 0 clusters
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/terminal_clusters.png" "$NV_GUI_KEEP_SHOTS/terminal_clusters.png"
# The screen keeps each cluster in its cell: the word's four cells.
grep -qF 'नमस्ते' <<< "$err" || fail "the terminal's screen does not hold the word"
echo PASS
