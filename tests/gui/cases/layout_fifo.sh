# A FIFO named imgui.ini in the configuration folder: the start read it with
# ImGui's own fopen, which waits for a writer that never comes, so no frame
# was drawn. The window comes up, shows the notice that the file could not
# be read, quits normally, and leaves the FIFO as it was.
source "$(dirname "$0")/../lib.sh"

config=$case_dir/config
mkdir -p "$config"
mkfifo "$config/imgui.ini" || fail "no FIFO"
# A program that opens the FIFO after all is released after a minute by a
# writer; it then fails the case (no notice) or runs into the test's limit.
# Its output goes elsewhere, so a sleep left behind holds no pipe of ctest's.
( sleep 60; timeout 5 sh -c "exec 3> '$config/imgui.ini'" ) > /dev/null 2>&1 &
unblock=$!
script=$(script_file fifo '{"steps": [{"wait_until": "notice-shown"}, {"wait_frames": 3},
  {"screenshot": "@RUN_DIR@/notice.png"}, {"quit": true}]}')
NV_GUI_CONFIG_DIR=$config run_case fifo "$script"
pkill -P "$unblock" 2> /dev/null
kill "$unblock" 2> /dev/null
expect_status 0 fifo
expect_line "automation: saved $run/notice.png" fifo
[ -p "$config/imgui.ini" ] || fail "the FIFO was replaced"
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/notice.png" "$NV_GUI_KEEP_SHOTS/layout-fifo.png"
echo PASS
