# A clean tab whose file a program deleted holds the only copy of its text:
# Close asks, and its Save button (913, 498 in the default window) writes
# the text back to its own path, with no conflict copy.
source "$(dirname "$0")/../lib.sh"

settings='{"cursor_blink": false, "auto_close_brackets": false, "vim_mode": false}'
files=$case_dir/files
mkdir -p "$files"
printf '(a)\n' > "$files/a.rkt"
printf '%s\n' '#lang racket/base' "(delete-file \"$files/a.rkt\")" > "$files/del.rkt"

script=$(script_file close '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "'"$files"'/a.rkt"}, {"open": "'"$files"'/del.rkt"},
  {"key": "ctrl+r"}, {"wait_until": "run-finished"},
  {"open": "'"$files"'/a.rkt"}, {"key": "ctrl+w"},
  {"screenshot": "@RUN_DIR@/asks.png"},
  {"click": [913, 498]},
  {"open": "'"$files"'/a.rkt"}, {"wait_until": "saved"},
  {"quit": true}]}')
NV_GUI_SETTINGS=$settings run_case close "$script"
expect_status 0 close
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/asks.png" "$NV_GUI_KEEP_SHOTS/deleted_file_close.png"
[ -f "$files/a.rkt" ] || fail "Save after the question did not write a.rkt back"
[ "$(cat "$files/a.rkt")" = "(a)" ] || fail "a.rkt holds $(cat "$files/a.rkt")"
ls "$files" | grep -q conflict && fail "a conflict copy was written: $(ls "$files")"
echo PASS
