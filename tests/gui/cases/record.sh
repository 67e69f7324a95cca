# A 3-second `record` step makes a video of 90 frames (counted by ffprobe)
# and reports it; a 0-second one starts no ffmpeg and writes nothing.
source "$(dirname "$0")/../lib.sh"
command -v ffprobe > /dev/null || fail "ffprobe is not installed (scripts/install-deps)"

script=$(script_file record '{"steps": [
  {"record": {"path": "@RUN_DIR@/videos/three.mp4", "seconds": 3}},
  {"record": {"path": "@RUN_DIR@/none.mp4", "seconds": 0}},
  {"log": "recorded"}, {"quit": true}]}')
mkdir -p "$case_dir/record/videos"
run_case record "$script"
expect_status 0 record
expect_line "automation: recorded $run/videos/three.mp4 (90 frames)" record
expect_line "automation: recorded" record
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
  -of default=nokey=1:noprint_wrappers=1 "$run/videos/three.mp4")
[ "$frames" = "90" ] || fail "ffprobe counts $frames frames, expected 90"
[ ! -e "$run/none.mp4" ] || fail "a 0-second recording made a file"
[ "$(grep -c '^automation: recorded ' <<< "$err")" = 1 ] || fail "a 0-second recording printed a summary"
echo PASS
