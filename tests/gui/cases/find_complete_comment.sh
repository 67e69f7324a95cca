# Find, completion and the context menu on a real file of the Racket
# distribution, each checked by the bytes saved:
# - Ctrl+F, a query, Enter once per match and once more wraps back to the
#   first match; Escape returns to the text, where typing replaces it;
# - a local name defined at the end of the file completes with Ctrl+Space
#   and Enter;
# - the context menu's Toggle Comment comments the caret's line.
source "$(dirname "$0")/../lib.sh"

original=/usr/share/racket/collects/racket/string.rkt
[ -r "$original" ] || fail "no Racket distribution at $original (scripts/install-deps)"
settings='{"cursor_blink": false, "auto_close_brackets": false, "vim_mode": false}'

# Find: the query occurs n times (case does not matter); n + 1 presses of
# Enter end on the first match again.
query=string-prefix
n=$(grep -oi -- "$query" "$original" | wc -l)
[ "$n" -ge 2 ] || fail "the query occurs $n times"
enters=$(for _ in $(seq $((n + 1))); do printf '{"key": "enter"}, '; done)
mkdir -p "$case_dir/find"
cp "$original" "$case_dir/find/string.rkt"
script=$(script_file find '{"steps": [
  {"open": "@RUN_DIR@/string.rkt"}, {"wait_frames": 10},
  {"key": "ctrl+f"}, {"wait_frames": 3}, {"type": "'"$query"'"}, {"wait_frames": 3},
  '"$enters"'
  {"wait_frames": 3}, {"screenshot": "@RUN_DIR@/find.png"},
  {"key": "esc"}, {"wait_frames": 3}, {"type": "FOUND"},
  {"key": "ctrl+s"}, {"wait_until": "saved"}, {"quit": true}]}')
NV_GUI_SETTINGS=$settings run_case find "$script"
expect_status 0 find
python3 - "$original" "$query" > "$case_dir/expected-find" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
sys.stdout.write(re.sub(re.escape(sys.argv[2]), "FOUND", text, count=1, flags=re.I))
PY
cmp "$case_dir/expected-find" "$run/string.rkt" || fail "find: the first match was not the one replaced"

# Completion of a local name.
mkdir -p "$case_dir/complete"
cp "$original" "$case_dir/complete/string.rkt"
script=$(script_file complete '{"steps": [
  {"open": "@RUN_DIR@/string.rkt"}, {"wait_frames": 10},
  {"key": "ctrl+end"}, {"type": "\n(define zz-local-name 1)\n(zz-lo"}, {"wait_frames": 3},
  {"key": "ctrl+space"}, {"wait_frames": 3}, {"screenshot": "@RUN_DIR@/complete.png"},
  {"key": "enter"}, {"wait_frames": 3},
  {"key": "ctrl+s"}, {"wait_until": "saved"}, {"quit": true}]}')
NV_GUI_SETTINGS=$settings run_case complete "$script"
expect_status 0 complete
{ cat "$original"; printf '\n(define zz-local-name 1)\n(zz-local-name'; } > "$case_dir/expected-complete"
cmp "$case_dir/expected-complete" "$run/string.rkt" || fail "completion: $(tail -c 80 "$run/string.rkt")"

# Toggle Comment from the context menu, on the caret's line (the first).
mkdir -p "$case_dir/comment"
cp "$original" "$case_dir/comment/string.rkt"
script=$(script_file comment '{"steps": [
  {"open": "@RUN_DIR@/string.rkt"}, {"wait_frames": 10},
  {"key": "ctrl+home"}, {"wait_frames": 2},
  {"right_click": [400, 300]}, {"wait_frames": 5}, {"screenshot": "@RUN_DIR@/menu.png"},
  {"click": [440, 497]}, {"wait_frames": 5},
  {"key": "ctrl+s"}, {"wait_until": "saved"}, {"quit": true}]}')
NV_GUI_SETTINGS=$settings run_case comment "$script"
expect_status 0 comment
sed '1s/^/; /' "$original" > "$case_dir/expected-comment"
cmp "$case_dir/expected-comment" "$run/string.rkt" || fail "comment: the first line reads $(head -1 "$run/string.rkt")"

if [ -n "${NV_GUI_KEEP_SHOTS:-}" ]; then
  cp "$case_dir/find/find.png" "$case_dir/complete/complete.png" "$case_dir/comment/menu.png" "$NV_GUI_KEEP_SHOTS/"
fi
echo PASS
