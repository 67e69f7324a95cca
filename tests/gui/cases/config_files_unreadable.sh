# Configuration files that are there but cannot be read, at a real start:
# - a FIFO named "renderer", with NORVALEN_RENDERER unset as in a user's
#   start: the start read it with a stream that waited for a writer, so no
#   window came. The first frames are drawn, the program quits with 0, and
#   the FIFO is left as it was;
# - a 1 GB (sparse) settings.json and session.json: each gets its "Could not
#   read" notice, neither is copied into a backup, and both are as they were
#   after the quit;
# - session.json a symbolic link loop and languages.json a folder: each gets
#   its "Could not read" notice;
# - recent.json with mode 000: the file the program writes in its place (a
#   file named on the command line is remembered) can be read by its owner.
source "$(dirname "$0")/../lib.sh"

# The notices of the first logged state, one text a line.
notices() { python3 -c 'import json, sys; [print(n["text"]) for n in json.loads(sys.argv[1])["notices"]]' "$(logged state 1)"; }

config=$case_dir/fifo-config
mkdir -p "$config"
mkfifo "$config/renderer" || fail "no FIFO"
# A program that opens the FIFO after all is released after a minute by a
# writer, which leaves a mark that fails the case. The watcher ends with the
# run; its output does not hold the test's.
( trap 'kill $nap 2> /dev/null; exit' TERM; sleep 60 & nap=$!; wait $nap
  touch "$case_dir/fifo-waited"; timeout 5 sh -c "exec 3> '$config/renderer'" ) > /dev/null 2>&1 &
unblock=$!
script=$(script_file fifo '{"steps": [{"wait_frames": 5}, {"log": "drawn"}, {"quit": true}]}')
NV_GUI_RENDERER=unset NV_GUI_CONFIG_DIR=$config run_case fifo "$script"
kill "$unblock" 2> /dev/null
[ -e "$case_dir/fifo-waited" ] && fail "fifo: the start waited on the renderer FIFO until a writer came"
expect_status 0 fifo
expect_line "automation: drawn" fifo
[ -p "$config/renderer" ] || fail "the renderer FIFO was replaced"

config=$case_dir/large-config
mkdir -p "$config"
for f in settings.json session.json; do truncate -s 1G "$config/$f"; done
before=$(stat -c '%n %s %Y %i' "$config/settings.json" "$config/session.json")
script=$(script_file large '{"steps": [{"wait_until": "notice-shown"}, {"wait_frames": 3}, {"log_state": true},
  {"screenshot": "@RUN_DIR@/large.png"}, {"quit": true}]}')
NV_GUI_CONFIG_DIR=$config run_case large "$script"
expect_status 0 large
shown=$(notices)
for f in settings.json session.json; do
  grep -qxF "Could not read $config/$f: File too large (over 16 MiB)" <<< "$shown" || fail "large: no notice for $f: $shown"
done
ls "$config" | grep -q '\.bak$' && fail "large: a backup was made: $(ls "$config")"
[ "$(stat -c '%n %s %Y %i' "$config/settings.json" "$config/session.json")" = "$before" ] ||
  fail "large: a file was written over"

config=$case_dir/notices-config
mkdir -p "$config/languages.json"
ln -s session.json "$config/session.json"
script=$(script_file notices '{"steps": [{"wait_until": "notice-shown"}, {"wait_frames": 3}, {"log_state": true},
  {"screenshot": "@RUN_DIR@/notices.png"}, {"quit": true}]}')
NV_GUI_CONFIG_DIR=$config run_case notices "$script"
expect_status 0 notices
shown=$(notices)
grep -qxF "Could not read $config/session.json: Too many levels of symbolic links" <<< "$shown" ||
  fail "notices: none for the session link loop: $shown"
grep -qxF "Could not read $config/languages.json: Is a directory" <<< "$shown" ||
  fail "notices: none for languages.json: $shown"
[ -L "$config/session.json" ] && [ -d "$config/languages.json" ] || fail "notices: a file was replaced"

config=$case_dir/recent-config
mkdir -p "$config"
printf '{"projects": [], "files": []}' > "$config/recent.json"
chmod 000 "$config/recent.json"
printf '#lang racket\n' > "$case_dir/opened.rkt"
script=$(script_file recent '{"steps": [{"wait_frames": 3}, {"log_state": true}, {"quit": true}]}')
NV_GUI_CONFIG_DIR=$config run_case recent "$script" "$case_dir/opened.rkt"
expect_status 0 recent
expect_json "$(logged state 1)" 'len(v["documents"]) == 1' "recent: the file was not opened"
mode=$(stat -c %a "$config/recent.json")
[ $(( 0$mode & 0400 )) -ne 0 ] || fail "recent: recent.json was replaced with mode $mode"
grep -qF "$case_dir/opened.rkt" "$config/recent.json" || fail "recent: the opened file is not remembered"

if [ -n "${NV_GUI_KEEP_SHOTS:-}" ]; then
  cp "$case_dir/large/large.png" "$NV_GUI_KEEP_SHOTS/config-large.png"
  cp "$case_dir/notices/notices.png" "$NV_GUI_KEEP_SHOTS/config-notices.png"
fi
echo PASS
