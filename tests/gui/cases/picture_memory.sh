# Twenty-five printed pictures of 1500 x 4500 in Interactions, under the
# software renderer and OpenGL: the program's resident memory stays bounded
# while they arrive and while the transcript is scrolled up through all of
# them and back down (pictures out of view give up their pixels and
# textures, and are made again from their bytes when scrolled back). Each
# picture alone is 27 MB of pixels, so holding them all would pass 1.3 GB;
# the bound is 900 MB. The screenshot at the top shows the first pictures
# drawn again.
source "$(dirname "$0")/../lib.sh"

mkdir -p "$case_dir/files"
program=$case_dir/files/pictures.rkt
signal=$case_dir/files/signal.rkt
printf '#lang racket\n(require 2htdp/image)\n(for ([i 25]) (print (rectangle 1500 4500 "solid" (make-color (* i 10) 100 200))))\n' \
  > "$program"
printf '#lang racket\n' > "$signal"

# Beside the program (found by the picture file in its command line): its
# peak resident set once the pictures are in and once the scrolling is
# done; then it changes signal.rkt, which the script waits for before it
# quits, so the program is still there to be read.
{
  declare -f the_program
  cat <<'WATCH'
dir=$1 exe=$2 marker=$3 signal=$4
deadline=$((SECONDS + 600))
at() {
  until grep -qxF "automation: $1" "$dir/stderr" 2>/dev/null; do
    [ $SECONDS -ge $deadline ] && { echo "missed $1"; exit 1; }
    sleep 0.05
  done
}
peak() { awk '/^VmHWM:/ {print $2}' "/proc/$pid/status"; }
at started
pid=$(the_program "$exe" "$marker")
echo "pid $pid"
[ -n "$pid" ] || exit 1
echo "started_kb $(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")"
at printed
echo "printed_kb $(peak)"
at scrolled
echo "scrolled_kb $(peak)"
at signal
echo '; changed' >> "$signal"
WATCH
} > "$case_dir/watch.sh"

scroll_up='' scroll_down=''
for _ in $(seq 1 30); do
  scroll_up="$scroll_up {\"scroll\": [0, 40]}, {\"wait_frames\": 2},"
  scroll_down="$scroll_down {\"scroll\": [0, -40]}, {\"wait_frames\": 2},"
done
steps='{"log": "started"}, {"wait_until": "racket-ready"}, {"key": "ctrl+r"}, {"wait_until": "run-finished"},
  {"wait_frames": 5}, {"log": "printed"}, {"hover": [1200, 400]}, '"$scroll_up"'
  {"wait_frames": 5}, {"screenshot": "@RUN_DIR@/top.png"}, '"$scroll_down"'
  {"wait_frames": 5}, {"log": "scrolled"}, {"screenshot": "@RUN_DIR@/end.png"},
  {"open": "'"$signal"'"}, {"type": "x"}, {"log": "signal"}, {"wait_until": "disk-change-noticed"}, {"quit": true}'
exe=$(readlink -f "$NORVALEN_BIN")
for renderer in software opengl; do
  script=$(script_file "$renderer" '{"steps": ['"$steps"']}')
  printf '#lang racket\n' > "$signal"
  NV_GUI_RENDERER=$renderer NV_GUI_PROBE="bash $case_dir/watch.sh $case_dir/$renderer $exe $program $signal" \
    run_case "$renderer" "$script" "$program"
  expect_status 0 "$renderer"
  cat "$run/probe.out"
  [ "$(cat "$run/probe.status")" = 0 ] || fail "$renderer: the watcher did not read the program: $(cat "$run/probe.out")"
  value() { awk -v k="$1" '$1 == k {print $2}' "$run/probe.out"; }
  for k in printed_kb scrolled_kb; do
    kb=$(value $k)
    [ -n "$kb" ] || fail "$renderer: no $k"
    [ "$kb" -lt $((900 * 1024)) ] || fail "$renderer: peak resident memory $((kb / 1024)) MB by ${k%_kb}, over 900 MB"
  done
  [ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/top.png" "$NV_GUI_KEEP_SHOTS/picture_memory-$renderer-top.png"
done
echo PASS
