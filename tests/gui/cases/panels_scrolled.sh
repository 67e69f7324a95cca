# Every panel that scrolls with the wheel, scrolled: the Files, Outline and
# Search lists of the sidebar, the tab strip, the Interactions transcript,
# the Problems panel (and the problems popup), Docs, Modules, What's New, the
# Choose Language list and the stepper's view. Each panel's region differs
# from its screenshot before the turn, and the screenshots stay for a look.
source "$(dirname "$0")/../lib.sh"

proj=$case_dir/panels/proj
mkdir -p "$proj"
for i in $(seq -w 1 40); do
  printf '#lang racket/base\n(provide f%s)\n(define (f%s x) (+ x %s))\n' "$i" "$i" "$i" > "$proj/m$i.rkt"
done
{ printf '#lang racket\n'
  for i in $(seq 1 80); do printf '(define (helper-%d x) (string-append "value" (number->string (+ x %d))))\n' "$i" "$i"; done
} > "$proj/defs.rkt"
{ printf '#lang htdp/bsl\n'; for i in $(seq 1 30); do printf '(check-expect (+ %d 1) %d)\n' "$i" "$i"; done; } > "$proj/tests.rkt"
printf '#lang racket\n(for ([i 200]) (printf "line ~a of the output\\n" i))\n' > "$proj/out.rkt"
{ printf '#lang htdp/bsl\n'; for i in $(seq 1 40); do printf '(define c%d %d)\n' "$i" "$i"; done; printf '(+ (* 1 2) (* 3 4))\n'; } > "$proj/step.rkt"
{ printf '#lang racket/base\n(require'; for i in $(seq -w 1 30); do printf ' "m%s.rkt"' "$i"; done; printf ')\n'; } > "$proj/main.rkt"

# scrolled <name> <x> <y> <dx> <dy>: the steps that point at (x, y), take
# <name>-before.png, turn the wheel and take <name>.png.
scrolled() {
  printf '{"hover": [%s, %s]}, {"wait_frames": 3}, {"screenshot": "@RUN_DIR@/%s-before.png"},
    {"scroll": [%s, %s]}, {"wait_frames": 6}, {"screenshot": "@RUN_DIR@/%s.png"},' "$2" "$3" "$1" "$4" "$5" "$1"
}
opens=""
for i in $(seq -w 1 20); do opens="$opens{\"open\": \"$proj/m$i.rkt\"}, "; done
# The default 1480 x 940 window: the sidebar at the left, the tab strip at
# y 66, the right dock from x 960, the bottom dock below y 650. Three runs,
# each well inside the automation's time limit on a loaded machine.
lists=$(script_file lists '{"steps": [
  {"open_folder": "'"$proj"'"}, '"$opens"'
  {"open": "'"$proj"'/defs.rkt"}, {"wait_frames": 10},
  '"$(scrolled tabs 600 66 0 -6)"'
  {"command": "ShowOutline"}, {"wait_frames": 3}, '"$(scrolled outline 130 500 0 -8)"'
  {"command": "ShowFiles"}, {"wait_frames": 3}, '"$(scrolled files 130 500 0 -4)"'
  {"wait_until": "project-indexed"}, {"command": "ShowSearch"}, {"wait_frames": 3}, {"type": "helper"},
  {"wait_frames": 20}, '"$(scrolled search 130 500 0 -8)"'
  {"command": "WhatsNew"}, {"wait_frames": 8}, '"$(scrolled whats-new 740 500 0 -12)"'
  {"key": "esc"}, {"wait_frames": 3},
  {"command": "ChooseLanguage"}, {"wait_frames": 5}, '"$(scrolled language 500 500 0 -6)"'
  {"key": "esc"}, {"wait_frames": 3},
  {"quit": true}]}')
racket=$(script_file racket '{"steps": [
  {"wait_until": "racket-ready"}, {"open_folder": "'"$proj"'"},
  {"open": "'"$proj"'/out.rkt"}, {"wait_frames": 3}, {"command": "Run"}, {"wait_until": "run-finished"},
  {"wait_frames": 5}, '"$(scrolled transcript 1200 400 0 5)"'
  {"open": "'"$proj"'/tests.rkt"}, {"wait_frames": 3}, {"command": "Run"}, {"wait_until": "run-finished"},
  {"wait_frames": 5}, {"click": [51, 923]}, {"wait_frames": 5}, '"$(scrolled problems 600 810 0 -4)"'
  {"click": [898, 107]}, {"wait_frames": 5}, '"$(scrolled problems-popup 750 250 0 -4)"'
  {"key": "esc"}, {"click": [600, 400]}, {"wait_frames": 3},
  {"open": "'"$proj"'/main.rkt"}, {"wait_frames": 3},
  {"command": "SearchDocs"}, {"wait_frames": 3}, {"type": "string"}, {"wait_until": "docs-ready"}, {"wait_frames": 5},
  '"$(scrolled docs 1300 540 0 -6)"'
  {"command": "ModuleBrowser"}, {"wait_frames": 3}, {"wait_until": "modules-ready"}, {"wait_frames": 5},
  '"$(scrolled modules 1300 400 -8 0)"'
  {"quit": true}]}')
stepper=$(script_file stepper '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "'"$proj"'/step.rkt"}, {"wait_frames": 3}, {"key": "ctrl+shift+e"}, {"wait_frames": 3},
  {"wait_until": "stepper-settled"}, {"wait_frames": 5}, '"$(scrolled stepper 1300 500 0 -4)"'
  {"quit": true}]}')
shots=$case_dir/panels/shots
mkdir -p "$shots"
for part in lists racket stepper; do
  NV_GUI_SETTINGS='{"cursor_blink": false, "vim_mode": false}' run_case "panels/$part" "${!part}"
  cp "$run"/*.png "$shots/" 2>/dev/null
  if [ -n "${NV_GUI_KEEP_SHOTS:-}" ]; then cp "$run"/*.png "$NV_GUI_KEEP_SHOTS/" 2>/dev/null; fi
  expect_status 0 "$part"
done
run=$shots

# Each panel's region of the window must change with the turn; under the
# problems popup, the editor's text below it must not (the wheel is the
# popup's).
python3 - "$run" <<'CHECK' || fail "a panel did not scroll"
import struct, sys, zlib
run = sys.argv[1]
def pixels(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, w = 8, b"", 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, colour = struct.unpack(">IIBB", body[:10])
            bpp = {2: 3, 6: 4}[colour]
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw, stride, rows, prev = zlib.decompress(idat), w * bpp, [], bytearray(w * bpp)
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return rows, bpp
regions = {
    "tabs": (280, 50, 900, 84), "outline": (10, 90, 260, 900), "files": (10, 90, 260, 900),
    "search": (10, 140, 260, 900), "transcript": (960, 90, 1460, 800), "problems": (280, 690, 940, 900),
    "docs": (960, 140, 1460, 900), "modules": (960, 140, 1460, 900),
    "whats-new": (280, 90, 1460, 900), "language": (314, 224, 700, 730), "stepper": (960, 90, 1460, 900),
    "problems-popup": (490, 150, 920, 375),
}
still = {"problems-popup": (280, 420, 940, 630)}
def same(name, x0, y0, x1, y1):
    before, bpp = pixels(f"{run}/{name}-before.png")
    after, _ = pixels(f"{run}/{name}.png")
    return all(before[y][x0 * bpp:x1 * bpp] == after[y][x0 * bpp:x1 * bpp] for y in range(y0, y1))
bad = [name for name, r in regions.items() if same(name, *r)]
moved = [name for name, r in still.items() if not same(name, *r)]
if bad:
    print("FAIL: unchanged after the wheel:", ", ".join(bad), file=sys.stderr)
if moved:
    print("FAIL: what lies below scrolled too:", ", ".join(moved), file=sys.stderr)
if bad or moved:
    sys.exit(1)
CHECK
echo PASS
