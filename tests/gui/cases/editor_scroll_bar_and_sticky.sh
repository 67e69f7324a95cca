# The editor's own scroll bar and sticky header on a file of the Racket
# distribution, checked through the saved bytes: the vertical thumb dragged
# to the bottom leaves the last lines at the top of the view, where a click
# below the sticky strip (past the line's end) and typed text land;
# scrolled into a form, a click on the sticky strip puts the caret on the
# form's open bracket, where typed text lands.
source "$(dirname "$0")/../lib.sh"

original=/usr/share/racket/collects/racket/string.rkt
[ -r "$original" ] || fail "no Racket distribution at $original (scripts/install-deps)"

# The window is 1480 x 940: the editor's right edge is at x 945, its top at
# y 86; the vertical bar is the 12 points left of the right edge.
mkdir -p "$case_dir/thumb" "$case_dir/sticky"
cp "$original" "$case_dir/thumb/string.rkt"
cp "$original" "$case_dir/sticky/string.rkt"
thumb=$(script_file thumb '{"steps": [
  {"open": "@RUN_DIR@/string.rkt"}, {"wait_frames": 10},
  {"drag": [[939, 110], [939, 935]]}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/thumb.png"},
  {"click": [925, 130]}, {"wait_frames": 3}, {"type": ";;x"},
  {"key": "ctrl+s"}, {"wait_until": "saved"}, {"quit": true}]}')
NV_GUI_SETTINGS='{"cursor_blink": false}' run_case thumb "$thumb"
expect_status 0 thumb
python3 - "$original" "$run/string.rkt" <<'PY' || fail "typing after the drag did not land on one of the last three lines"
import sys
a = open(sys.argv[1]).read().split("\n")
b = open(sys.argv[2]).read().split("\n")
assert len(a) == len(b), (len(a), len(b))
changed = [i for i in range(len(a)) if a[i] != b[i]]
assert len(changed) == 1 and changed[0] >= len(a) - 3, changed
assert b[changed[0]] == a[changed[0]] + ";;x", b[changed[0]]
PY
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/thumb.png" "$NV_GUI_KEEP_SHOTS/"

sticky=$(script_file sticky '{"steps": [
  {"open": "@RUN_DIR@/string.rkt"}, {"wait_frames": 10},
  {"hover": [600, 400]}, {"wait_frames": 2}, {"scroll": [0, -12]}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/sticky.png"},
  {"click": [600, 98]}, {"wait_frames": 5}, {"type": ";;s"},
  {"key": "ctrl+s"}, {"wait_until": "saved"}, {"quit": true}]}')
NV_GUI_SETTINGS='{"cursor_blink": false}' run_case sticky "$sticky"
expect_status 0 sticky
python3 - "$original" "$run/string.rkt" <<'PY' || fail "the sticky strip's click did not put the caret on the form's bracket"
import sys
a = open(sys.argv[1]).read().split("\n")
b = open(sys.argv[2]).read().split("\n")
changed = [i for i in range(len(a)) if a[i] != b[i]]
assert len(changed) == 1, changed
assert b[changed[0]] == ";;s" + a[changed[0]] and a[changed[0]].startswith("(define"), b[changed[0]]
PY
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/sticky.png" "$NV_GUI_KEEP_SHOTS/"
echo PASS
