# Files another program changes while they are open, with no command of
# the user's: the file monitor reloads a clean tab from disk; a tab with
# unsaved changes keeps them, says so, and its Save keeps the other
# program's file and puts the text in a conflict copy; a clean tab whose
# file is deleted says that Save writes the text back.
source "$(dirname "$0")/../lib.sh"

settings='{"cursor_blink": false, "auto_close_brackets": false, "vim_mode": false}'
files=$case_dir/files
mkdir -p "$files"
printf '(clean)\n' > "$files/clean.rkt"
printf '(dirty)\n' > "$files/dirty.rkt"
printf '(gone)\n' > "$files/gone.rkt"
# The other program: rewrites two files by rename, as editors save, and
# deletes the third.
printf '%s\n' '#lang racket/base' '(require racket/file)' \
  "(define (rewrite path text) (call-with-output-file (string-append path \".new\") (lambda (o) (write-string text o)) #:exists 'truncate) (rename-file-or-directory (string-append path \".new\") path #t))" \
  "(rewrite \"$files/clean.rkt\" \"(outside clean)\\n\")" \
  "(rewrite \"$files/dirty.rkt\" \"(outside dirty)\\n\")" \
  "(delete-file \"$files/gone.rkt\")" > "$files/other.rkt"

script=$(script_file outside '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "'"$files"'/clean.rkt"}, {"open": "'"$files"'/gone.rkt"},
  {"open": "'"$files"'/dirty.rkt"}, {"type": "typed "},
  {"open": "'"$files"'/other.rkt"}, {"key": "ctrl+r"}, {"wait_until": "run-finished"},
  {"open": "'"$files"'/clean.rkt"}, {"wait_until": "disk-current"},
  {"open": "'"$files"'/dirty.rkt"}, {"wait_until": "disk-change-noticed"},
  {"open": "'"$files"'/gone.rkt"}, {"wait_until": "disk-change-noticed"},
  {"screenshot": "@RUN_DIR@/notices.png"},
  {"open": "'"$files"'/clean.rkt"}, {"type": "c"}, {"key": "ctrl+s"}, {"wait_until": "saved"},
  {"open": "'"$files"'/dirty.rkt"}, {"key": "ctrl+s"},
  {"screenshot": "@RUN_DIR@/conflict.png"},
  {"open": "'"$files"'/gone.rkt"}, {"key": "ctrl+s"}, {"wait_until": "saved"},
  {"quit": true}]}')
NV_GUI_SETTINGS=$settings run_case outside "$script"
expect_status 0 outside
if [ -n "${NV_GUI_KEEP_SHOTS:-}" ]; then
  for f in notices conflict; do cp "$run/$f.png" "$NV_GUI_KEEP_SHOTS/outside_$f.png"; done
fi

# The clean tab took the other program's text: the letter typed after the
# reload is saved in front of it, with no conflict copy.
[ "$(cat "$files/clean.rkt")" = "c(outside clean)" ] || fail "clean.rkt holds $(cat "$files/clean.rkt")"
[ -e "$files/clean.rkt.norvalen-conflict-0.rkt" ] && fail "clean.rkt's save made a conflict copy"
# The dirty tab's save left the other program's file alone.
[ "$(cat "$files/dirty.rkt")" = "(outside dirty)" ] || fail "dirty.rkt holds $(cat "$files/dirty.rkt")"
[ "$(cat "$files/dirty.rkt.norvalen-conflict-0.rkt" 2>/dev/null)" = "typed (dirty)" ] ||
  fail "no conflict copy with the typed text: $(ls "$files")"
# The deleted file is back from the tab.
[ "$(cat "$files/gone.rkt" 2>/dev/null)" = "(gone)" ] || fail "gone.rkt was not written back: $(ls "$files")"
echo PASS
