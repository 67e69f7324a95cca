# A save keeps what makes the file the user's: a file owned by someone
# else keeps its owner, group and mode; a hard-linked file stays one file
# under both names; a file in a folder where nothing can be created is
# still saved. Each holds the typed letter and its old text after.
source "$(dirname "$0")/../lib.sh"

settings='{"cursor_blink": false, "auto_close_brackets": false, "vim_mode": false}'
files=$case_dir/files
mkdir -p "$files/ro"
printf '(o)\n' > "$files/owned.rkt"
printf '(l)\n' > "$files/linked.rkt"
ln "$files/linked.rkt" "$files/other-name.rkt"
printf '(r)\n' > "$files/ro/inner.rkt"
chmod 0664 "$files/owned.rkt"
owned=no
if [ "$(id -u)" = 0 ]; then
  chown nobody:nogroup "$files/owned.rkt" && owned=yes
  # Root writes into any folder whatever its mode: an immutable folder is
  # one where nothing can be created.
  chattr +i "$files/ro" || fail "cannot make a read-only folder"
  trap 'chattr -i "$files/ro"; rm -rf "$case_dir"' EXIT
else
  chmod 0555 "$files/ro"
  trap 'chmod 0755 "$files/ro"; rm -rf "$case_dir"' EXIT
fi
touch "$files/ro/probe" 2>/dev/null && fail "the folder accepts new files"
before=$(stat -c '%U:%G %a' "$files/owned.rkt")

save() { echo '{"open": "'"$files/$1"'"}, {"type": "'"$2"'"}, {"key": "ctrl+s"}, {"wait_until": "saved"},'; }
script=$(script_file save '{"steps": [
  '"$(save owned.rkt 1) $(save linked.rkt 2) $(save ro/inner.rkt 3)"'
  {"quit": true}]}')
NV_GUI_SETTINGS=$settings run_case save "$script"
expect_status 0 save
[ "$(cat "$files/owned.rkt")" = "1(o)" ] || fail "owned.rkt holds $(cat "$files/owned.rkt")"
after=$(stat -c '%U:%G %a' "$files/owned.rkt")
[ "$after" = "$before" ] || fail "owned.rkt was $before, is $after (owner change checked: $owned)"
[ "$(stat -c %h "$files/linked.rkt")" = 2 ] || fail "linked.rkt lost its second name"
[ "$(cat "$files/other-name.rkt")" = "2(l)" ] || fail "the other name holds $(cat "$files/other-name.rkt")"
[ "$(cat "$files/ro/inner.rkt")" = "3(r)" ] || fail "ro/inner.rkt holds $(cat "$files/ro/inner.rkt")"
[ "$(ls "$files/ro")" = inner.rkt ] || fail "the read-only folder holds $(ls "$files/ro")"
echo PASS
