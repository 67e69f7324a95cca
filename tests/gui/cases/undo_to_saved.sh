# Undo back to the text the file holds leaves nothing unsaved: after typing x
# and Ctrl+Z the tab has no unsaved mark, the "saved" wait holds, and Close Tab
# closes it without asking (so the keys typed after it reach no document and
# the file keeps its text). Vim's u does the same, and :q then closes the tab.
source "$(dirname "$0")/../lib.sh"

mkdir -p "$case_dir/undo" "$case_dir/vim"
printf '#lang racket\n(define a 1)\n' > "$case_dir/undo/a.rkt"
printf '#lang racket\n(define b 2)\n' > "$case_dir/vim/b.rkt"
script=$(script_file undo '{"window": [1000, 640], "steps": [
  {"open": "@RUN_DIR@/a.rkt"}, {"wait_frames": 5}, {"key": "ctrl+end"},
  {"type": "x"}, {"wait_frames": 3}, {"screenshot": "@RUN_DIR@/typed.png"},
  {"key": "ctrl+z"}, {"wait_until": "saved"}, {"wait_frames": 3}, {"screenshot": "@RUN_DIR@/undone.png"},
  {"command": "CloseTab"}, {"wait_frames": 5}, {"screenshot": "@RUN_DIR@/closed.png"},
  {"key": "Escape"}, {"type": "zzz"}, {"key": "ctrl+s"}, {"wait_frames": 10},
  {"quit": true}]}')
NV_GUI_SETTINGS='{"cursor_blink": false}' run_case undo "$script"
expect_status 0 undo
for shot in typed undone closed; do
  [ -s "$run/$shot.png" ] || fail "no screenshot $shot"
  [ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/$shot.png" "$NV_GUI_KEEP_SHOTS/undo-$shot.png"
done
[ "$(cat "$run/a.rkt")" = "$(printf '#lang racket\n(define a 1)')" ] ||
  fail "Close Tab asked about the undone edit and the keys after it were saved: $(cat "$run/a.rkt")"

vim=$(script_file vim '{"window": [1000, 640], "steps": [
  {"open": "@RUN_DIR@/b.rkt"}, {"wait_frames": 5},
  {"type": "Ax"}, {"key": "Escape"}, {"type": "u"}, {"wait_until": "saved"},
  {"type": ":q\n"}, {"wait_frames": 5}, {"screenshot": "@RUN_DIR@/vim.png"},
  {"key": "Escape"}, {"type": "Azzz"}, {"key": "Escape"}, {"type": ":w\n"}, {"wait_frames": 10},
  {"quit": true}]}')
NV_GUI_SETTINGS='{"vim_mode": true, "cursor_blink": false}' run_case vim "$vim"
expect_status 0 vim
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/vim.png" "$NV_GUI_KEEP_SHOTS/undo-vim.png"
[ "$(cat "$run/b.rkt")" = "$(printf '#lang racket\n(define b 2)')" ] ||
  fail ":q after u kept the tab open and the keys after it were saved: $(cat "$run/b.rkt")"
echo PASS
