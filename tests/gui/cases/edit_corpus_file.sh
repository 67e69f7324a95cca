# The editor on a real file of the Racket distribution: open it, type at the
# start, add two carets, select to the line ends, scroll down and most of the
# way back, and save. The saved bytes are the typed text followed
# by the original, unchanged; the screenshot shows the scrolled view.
source "$(dirname "$0")/../lib.sh"

original=/usr/share/racket/collects/racket/string.rkt
[ -r "$original" ] || fail "no Racket distribution at $original (scripts/install-deps)"
mkdir -p "$case_dir/corpus"
cp "$original" "$case_dir/corpus/string.rkt"
typed=';; typed by automation'
script=$(script_file corpus '{"steps": [
  {"open": "@RUN_DIR@/string.rkt"}, {"wait_frames": 10},
  {"type": ";; typed by automation\n"},
  {"key": "ctrl+alt+down"}, {"key": "ctrl+alt+down"}, {"key": "shift+end"},
  {"scroll": [0, -12]}, {"wait_frames": 5}, {"scroll": [0, 11]}, {"wait_frames": 5},
  {"key": "ctrl+s"}, {"wait_until": "saved"},
  {"screenshot": "@RUN_DIR@/corpus.png"}, {"quit": true}]}')
NV_GUI_SETTINGS='{"cursor_blink": false}' run_case corpus "$script"
expect_status 0 corpus
expect_line "automation: saved $run/corpus.png" corpus
[ -s "$run/corpus.png" ] || fail "no screenshot"
{ printf '%s\n' "$typed"; cat "$original"; } > "$case_dir/expected"
cmp "$case_dir/expected" "$run/string.rkt" || fail "the saved file is not the typed text followed by the original"
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/corpus.png" "$NV_GUI_KEEP_SHOTS/"
echo PASS
