# Very large pictures under the software renderer and OpenGL: 40000 x 1000,
# 65535 x 600 and 300 x 150000, each red over seven tenths of its long side
# and blue beyond, handed over as PNG bytes by a convertible value (Racket's
# own drawing stops at 32767 pixels a side). SDL's software copy computed
# their texels wrong (stripes, a solid bar, rows shifted by 131072) and the
# Visualizer drew pictures with a side over 4096 as blank boxes. Each is Run
# and shown at the end of its transcript, then the three are Visualized in
# one program; every program quits with status 0, and the screenshots are
# for looking at.
source "$(dirname "$0")/../lib.sh"

mkdir -p "$case_dir/pictures"
sizes="40000x1000 65535x600 300x150000"
for s in $sizes; do
  python3 - "$case_dir/pictures/p$s.png" "${s%x*}" "${s#*x}" <<'PY' || fail "no PNG for $s"
import struct, sys, zlib
path, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
# Palette picture: 0 red, 1 blue; red left of (or above) seven tenths of the long side.
if w > h:
    row = b"\0" + b"\0" * (w * 7 // 10) + b"\1" * (w - w * 7 // 10)
    raw = row * h
else:
    raw = (b"\0" + b"\0" * w) * (h * 7 // 10) + (b"\0" + b"\1" * w) * (h - h * 7 // 10)
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 3, 0, 0, 0))
       + chunk(b"PLTE", bytes([255, 0, 0, 0, 0, 255])) + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))
open(path, "wb").write(png)
PY
done
# The value type lives in a module of its own, which the Visualizer does not
# record.
cat > "$case_dir/pictures/picture.rkt" <<'RKT'
#lang racket
(require file/convertible racket/file)
(provide picture)
(struct picture (file) #:property prop:convertible
  (lambda (v request default) (if (eq? request 'png-bytes) (file->bytes (picture-file v)) default)))
RKT
picture_struct='(require "picture.rkt")'
steps='{"wait_until": "racket-ready"}'
defs=""
for s in $sizes; do
  printf '#lang racket\n%s\n(picture "%s")\n' "$picture_struct" "$case_dir/pictures/p$s.png" > "$case_dir/pictures/p$s.rkt"
  defs="$defs(define p$s (picture \"$case_dir/pictures/p$s.png\"))\n"
  steps="$steps, {\"open\": \"$case_dir/pictures/p$s.rkt\"}, {\"key\": \"ctrl+r\"}, {\"wait_until\": \"run-finished\"},
    {\"wait_frames\": 5}, {\"screenshot\": \"@RUN_DIR@/p$s.png\"}"
done
printf "#lang racket\n%s\n$defs(list p40000x1000 p65535x600 p300x150000)\n" "$picture_struct" > "$case_dir/pictures/viz.rkt"
steps="$steps, {\"open\": \"$case_dir/pictures/viz.rkt\"}, {\"key\": \"ctrl+shift+v\"}, {\"wait_frames\": 3},
  {\"wait_until\": \"viz-ready\"}, {\"show_viz_step\": 1000}, {\"wait_frames\": 3}, {\"wait_until\": \"viz-ready\"},
  {\"screenshot\": \"@RUN_DIR@/viz.png\"}"
for renderer in software opengl; do
  script=$(script_file "$renderer" '{"steps": ['"$steps"', {"quit": true}]}')
  NV_GUI_RENDERER=$renderer run_case "$renderer" "$script"
  expect_status 0 "$renderer"
  for shot in p40000x1000 p65535x600 p300x150000 viz; do
    expect_line "automation: saved $run/$shot.png" "$renderer"
    [ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/$shot.png" "$NV_GUI_KEEP_SHOTS/$renderer-$shot.png"
  done
done
echo PASS
