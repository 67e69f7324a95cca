# Typing into a 10 MB file made of the distribution's .rkt files: a line at
# the start, one in the middle (reached through Go to Line) and one at the
# end (no line break there: the text ends inside an open form, where a new
# line would be indented), then save. The saved bytes are the original with
# exactly that text.
source "$(dirname "$0")/../lib.sh"

[ -d /usr/share/racket ] || fail "no Racket distribution (scripts/install-deps)"
mkdir -p "$case_dir/large"
# Whole lines only, about 10 MB.
find /usr/share/racket -name '*.rkt' -type f | LC_ALL=C sort | xargs cat 2>/dev/null | head -c 10000000 | sed '$d' \
  > "$case_dir/original.rkt"
cp "$case_dir/original.rkt" "$case_dir/large/big.rkt"
# The middle line: the first top-level definition after a blank line past
# half the text, so the typed line break indents nothing.
lines=$(wc -l < "$case_dir/original.rkt")
middle=$(awk -v half=$((lines / 2)) 'NR > half && prev == "" && /^\(define/ { print NR; exit } { prev = $0 }' \
  "$case_dir/original.rkt")
[ -n "$middle" ] || fail "no top-level definition in the second half"
# Go to Line counts from 1, after the line typed at the start.
script=$(script_file large '{"steps": [
  {"open": "@RUN_DIR@/big.rkt"}, {"wait_frames": 10},
  {"key": "ctrl+home"}, {"type": ";; at the start\n"},
  {"key": "ctrl+g"}, {"wait_frames": 3}, {"type": "'$((middle + 1))'"}, {"key": "enter"}, {"wait_frames": 3},
  {"type": ";; in the middle\n"},
  {"key": "ctrl+end"}, {"type": ";; at the end"},
  {"key": "ctrl+s"}, {"wait_until": "saved"},
  {"screenshot": "@RUN_DIR@/large.png"}, {"quit": true}]}')
NV_GUI_SETTINGS='{"cursor_blink": false}' run_case large "$script"
expect_status 0 large
expect_line "automation: saved $run/large.png" large
{
  echo ';; at the start'
  head -n "$((middle - 1))" "$case_dir/original.rkt"
  echo ';; in the middle'
  tail -n +"$middle" "$case_dir/original.rkt"
  printf ';; at the end'
} > "$case_dir/expected"
cmp "$case_dir/expected" "$run/big.rkt" || fail "the saved file is not the original with the three typed lines"
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/large.png" "$NV_GUI_KEEP_SHOTS/"
echo PASS
