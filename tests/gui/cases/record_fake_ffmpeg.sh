# Through a stand-in ffmpeg on PATH: the recording starts ffmpeg with exactly
# the fixed argument vector and writes seconds x 30 raw frames of
# width x height x 4 bytes to its standard input.
source "$(dirname "$0")/../lib.sh"

bin=$case_dir/bin
mkdir -p "$bin"
cat > "$bin/ffmpeg" << 'FAKE'
#!/bin/sh
# Stand-in: records its arguments, one a line, and the bytes it was sent.
out_dir=$(dirname "$0")
for a in "$@"; do printf '%s\n' "$a"; done > "$out_dir/args"
cat > "$out_dir/frames.raw"
FAKE
chmod +x "$bin/ffmpeg"

script=$(script_file fake '{"window": [800, 600], "steps": [
  {"record": {"path": "@RUN_DIR@/out.mp4", "seconds": 1}}, {"quit": true}]}')
PATH=$bin:$PATH run_case fake "$script"
expect_status 0 fake
expect_line "automation: recorded $run/out.mp4 (30 frames)" fake
expected="-loglevel error -y -f rawvideo -pix_fmt rgba -s 800x600 -r 30 -i - -c:v libx264 -preset slow -crf 18 -pix_fmt yuv420p -movflags +faststart $run/out.mp4"
actual=$(tr '\n' ' ' < "$bin/args" | sed 's/ $//')
[ "$actual" = "$expected" ] || fail "ffmpeg arguments: $actual"
size=$(stat -c %s "$bin/frames.raw")
[ "$size" = $((30 * 800 * 600 * 4)) ] || fail "ffmpeg was sent $size bytes, expected 30 frames of 800x600"
echo PASS
