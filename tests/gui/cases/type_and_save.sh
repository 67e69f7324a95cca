# Opens a file, types "ab\ncd", saves with ctrl+s, takes a screenshot and
# quits: exit 0, the file holds the typed text, the PNG is not empty.
source "$(dirname "$0")/../lib.sh"

mkdir -p "$case_dir/typed"
: > "$case_dir/typed/doc.rkt"
script=$(script_file typed '{"steps": [
  {"open": "@RUN_DIR@/doc.rkt"}, {"wait_frames": 10},
  {"type": "ab\ncd"}, {"key": "ctrl+s"}, {"wait_until": "saved"},
  {"screenshot": "@RUN_DIR@/typed.png"}, {"quit": true}]}')
run_case typed "$script"
expect_status 0 typed
expect_line "automation: saved $run/typed.png" typed
[ -s "$run/typed.png" ] || fail "no screenshot"
[ "$(cat "$run/doc.rkt"; echo x)" = "$(printf 'ab\ncdx')" ] || fail "the file holds: $(od -c "$run/doc.rkt" | head -3)"
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/typed.png" "$NV_GUI_KEEP_SHOTS/"
echo PASS
