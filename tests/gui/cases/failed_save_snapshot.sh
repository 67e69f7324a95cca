# A save whose rename fails keeps the user's text where its message says,
# and that file outlives a quit, a restart and an open in the folder (the
# sweep of leftovers that open runs takes only temporaries).
source "$(dirname "$0")/../lib.sh"

settings='{"cursor_blink": false, "auto_close_brackets": false, "vim_mode": false}'
files=$case_dir/files
mkdir -p "$files"
printf '(old)\n' > "$files/b.rkt"
printf '(other)\n' > "$files/other.rkt"
# An append-only folder takes new files but no rename over an entry, even
# from root; only root may make one.
if [ "$(id -u)" != 0 ]; then
  skip "making a rename fail needs root (chattr +a)"
fi
chattr +a "$files" || fail "cannot make the folder append-only"
trap 'chattr -a "$files" 2>/dev/null; rm -rf "$case_dir"' EXIT

script=$(script_file fail '{"steps": [
  {"open": "'"$files"'/b.rkt"}, {"type": "(kept) "}, {"key": "ctrl+s"},
  {"screenshot": "@RUN_DIR@/failed.png"},
  {"quit": true}]}')
NV_GUI_SETTINGS=$settings run_case fail "$script"
expect_status 0 fail
chattr -a "$files"
failed_run=$run
if [ -n "${NV_GUI_KEEP_SHOTS:-}" ]; then cp "$failed_run/failed.png" "$NV_GUI_KEEP_SHOTS/failed_save.png"; fi
[ "$(cat "$files/b.rkt")" = "(old)" ] || fail "b.rkt holds $(cat "$files/b.rkt")"
holding() { grep -rlF '(kept) (old)' "$files" "$failed_run" --exclude='*.json' 2>/dev/null; }
[ -n "$(holding)" ] || fail "no file holds the typed text after the failed save: $(ls -A "$files")"

script=$(script_file reopen '{"steps": [
  {"open": "'"$files"'/other.rkt"},
  {"quit": true}]}')
NV_GUI_SETTINGS=$settings run_case reopen "$script"
expect_status 0 reopen
kept=$(holding)
[ -n "$kept" ] || fail "the snapshot is gone after the restart and an open in its folder: $(ls -A "$files")"
case $kept in
  *.norvalen-save-*) fail "the snapshot has a temporary's name: $kept" ;;
esac
echo PASS
