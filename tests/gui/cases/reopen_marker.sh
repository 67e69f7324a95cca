# A start that finds the mark of a start that ended while reopening files
# reopens the folder but not the files and says why; it leaves the session
# file as it was and clears the mark, so the next start reopens the files.
source "$(dirname "$0")/../lib.sh"

settings='{"cursor_blink": false, "auto_close_brackets": false, "vim_mode": false}'
proj=$case_dir/proj
mkdir -p "$proj"
printf '(a)\n' > "$proj/a.rkt"
config=$case_dir/config
mkdir -p "$config"
printf '{"project": "%s", "files": ["%s"], "active": 0}\n' "$proj" "$proj/a.rkt" > "$config/session.json"
cp "$config/session.json" "$case_dir/session.before"
: > "$config/reopening"
# Not a first start after an upgrade: no What's New page over the files.
"${NORVALEN_BIN:-$gui_dir/../../build/norvalen}" --version > "$config/last-version" || fail "no version from the program"

script=$(script_file marked '{"restore_session": true, "steps": [
  {"wait_until": "notice-shown"}, {"screenshot": "@RUN_DIR@/marked.png"}, {"quit": true}]}')
NV_GUI_CONFIG_DIR=$config NV_GUI_SETTINGS=$settings run_case marked "$script"
expect_status 0 marked
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/marked.png" "$NV_GUI_KEEP_SHOTS/reopen_marker.png"
[ -e "$config/reopening" ] && fail "marked: the mark outlived the first frame"
cmp -s "$case_dir/session.before" "$config/session.json" || fail "marked: the session file changed"

# The next start reopens a.rkt: the typed letter is saved into it.
script=$(script_file again '{"restore_session": true, "steps": [
  {"wait_until": "saved"}, {"type": "b"}, {"key": "ctrl+s"}, {"wait_until": "saved"},
  {"quit": true}]}')
NV_GUI_CONFIG_DIR=$config NV_GUI_SETTINGS=$settings run_case again "$script"
expect_status 0 again
[ "$(cat "$proj/a.rkt")" = "b(a)" ] || fail "again: a.rkt was not reopened: $(cat "$proj/a.rkt")"
echo PASS
