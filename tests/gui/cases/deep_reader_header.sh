# A file whose third line is `#reader` and 30,000 open parentheses is text
# like any other: it opens, reloads after a program rewrote it, and comes
# back from the last session, each time editable and saved whole.
source "$(dirname "$0")/../lib.sh"

settings='{"cursor_blink": false, "auto_close_brackets": false, "vim_mode": false}'
deep=$case_dir/deep.txt
{ printf ';; one\n;; two\n#reader'; head -c 30000 /dev/zero | tr '\0' '('; printf '\n(define x 1)\n'; } > "$deep"
files=$case_dir/files
mkdir -p "$files"

# Types one letter at the start of the current document and saves it.
edit_and_save='{"type": "@LETTER@"}, {"key": "ctrl+s"}, {"wait_until": "saved"}'
expect_saved() {
  { printf '%s' "$1"; cat "$deep"; } | cmp -s - "$files/$2" ||
    fail "$3: $2 does not hold the typed letter and the file: $(head -c 80 "$files/$2")"
}

cp "$deep" "$files/open.rkt"
script=$(script_file open '{"steps": [
  {"open": "'"$files"'/open.rkt"}, {"wait_until": "saved"},
  {"screenshot": "@RUN_DIR@/open.png"}, '"${edit_and_save//@LETTER@/o}"',
  {"quit": true}]}')
NV_GUI_SETTINGS=$settings run_case open "$script"
expect_status 0 open
expect_saved o open.rkt open
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/open.png" "$NV_GUI_KEEP_SHOTS/deep_header_open.png"

# Revert reads the file the program wrote, whichever of it and the file
# monitor comes first.
printf '#lang racket\n(define y 2)\n' > "$files/reload.rkt"
printf '%s\n' '#lang racket/base' '(require racket/file)' \
  "(copy-file \"$deep\" \"$files/reload.rkt\" #t)" > "$files/rewrite.rkt"
script=$(script_file reload '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "'"$files"'/reload.rkt"}, {"open": "'"$files"'/rewrite.rkt"},
  {"key": "ctrl+r"}, {"wait_until": "run-finished"},
  {"open": "'"$files"'/reload.rkt"}, {"command": "Revert to Saved"}, {"wait_until": "saved"},
  '"${edit_and_save//@LETTER@/r}"',
  {"quit": true}]}')
NV_GUI_SETTINGS=$settings run_case reload "$script"
expect_status 0 reload
expect_saved r reload.rkt reload

cp "$deep" "$files/restore.rkt"
config=$case_dir/config
mkdir -p "$config"
printf '{"project": null, "files": ["%s"], "active": 0}\n' "$files/restore.rkt" > "$config/session.json"
# Not a first start after an upgrade: no What's New page in front.
"${NORVALEN_BIN:-$gui_dir/../../build/norvalen}" --version > "$config/last-version" || fail "no version from the program"
script=$(script_file restore '{"restore_session": true, "steps": [
  {"wait_until": "saved"}, '"${edit_and_save//@LETTER@/s}"',
  {"quit": true}]}')
NV_GUI_CONFIG_DIR=$config NV_GUI_SETTINGS=$settings run_case restore "$script"
expect_status 0 restore
expect_saved s restore.rkt restore
echo PASS
