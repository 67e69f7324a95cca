# The editor's chords that share a letter with an application shortcut do
# their edit: Ctrl+Alt+K in the editor of a running program deletes the
# datum after the caret (not the program, which is Ctrl+K), and the program
# keeps running.
source "$(dirname "$0")/../lib.sh"

settings='{"cursor_blink": false, "auto_close_brackets": false, "vim_mode": false}'
files=$case_dir/files
mkdir -p "$files"
printf '#lang racket\n(displayln "up")\n(let loop () (sleep 1) (loop))\n(+ 1 2)\n' > "$files/run.rkt"

script=$(script_file chords '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "'"$files"'/run.rkt"}, {"key": "ctrl+r"}, {"wait_until": "program-printed"},
  {"key": "ctrl+end"}, {"key": "ctrl+alt+left"}, {"key": "ctrl+alt+k"},
  {"key": "ctrl+s"}, {"wait_until": "saved"},
  {"screenshot": "@RUN_DIR@/chords.png"},
  {"wait_until": "program-printed"},
  {"quit": true}]}')
NV_GUI_SETTINGS=$settings run_case chords "$script"
expect_status 0 chords
expected=$(printf '#lang racket\n(displayln "up")\n(let loop () (sleep 1) (loop))\n')
[ "$(cat "$files/run.rkt")" = "$expected" ] || fail "run.rkt holds $(cat "$files/run.rkt")"
if [ -n "${NV_GUI_KEEP_SHOTS:-}" ]; then cp "$run/chords.png" "$NV_GUI_KEEP_SHOTS/editor_chords.png"; fi
echo PASS
