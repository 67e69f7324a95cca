# New File with a folder open: Ctrl+N asks for a name, Enter makes lab.rkt
# from its template and opens it; what is typed next lands after the
# template, so the saved file still starts with its #lang line.
source "$(dirname "$0")/../lib.sh"

proj=$case_dir/proj
mkdir -p "$proj"
settings='{"cursor_blink": false, "auto_close_brackets": false, "vim_mode": false}'

script=$(script_file newfile '{"steps": [
  {"open_folder": "'"$proj"'"}, {"wait_until": "project-indexed"}, {"wait_frames": 5},
  {"key": "ctrl+n"}, {"wait_frames": 5}, {"type": "lab"}, {"wait_frames": 3},
  {"screenshot": "@RUN_DIR@/new-file-prompt.png"},
  {"key": "enter"}, {"wait_frames": 5},
  {"type": "(+ 1 2)"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/new-file-typed.png"},
  {"key": "ctrl+s"}, {"wait_until": "saved"}, {"quit": true}]}')
NV_GUI_SETTINGS=$settings run_case newfile "$script"
expect_status 0 newfile
for shot in new-file-prompt new-file-typed; do
  expect_line "automation: saved $run/$shot.png" newfile
  [ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/$shot.png" "$NV_GUI_KEEP_SHOTS/"
done
[ -f "$proj/lab.rkt" ] || fail "no lab.rkt: $(ls "$proj")"
[ "$(head -n 1 "$proj/lab.rkt")" = "#lang racket" ] || fail "line 1 of lab.rkt is not #lang racket: $(cat "$proj/lab.rkt")"
[ "$(cat "$proj/lab.rkt")" = "$(printf '#lang racket\n\n(+ 1 2)')" ] || fail "lab.rkt holds: $(cat "$proj/lab.rkt")"
echo PASS
