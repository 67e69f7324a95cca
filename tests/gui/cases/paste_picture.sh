# A picture on the X11 clipboard, offered by another program (xclip) as
# image/png: Ctrl+V in a new document inserts it as one picture character
# after the document's first lines, which Ctrl+A, Ctrl+C then put on the
# clipboard as text.
source "$(dirname "$0")/../lib.sh"
command -v xclip > /dev/null || fail "xclip is not installed (scripts/install-deps)"
picture=/usr/share/racket/pkgs/draw-doc/scribblings/draw/fire.png
[ -r "$picture" ] || fail "no picture at $picture (scripts/install-deps)"

# The probe and the script wait for each other: the paste comes once xclip
# owns the clipboard, the copy once the picture is in, and the quit once
# the probe has read the copy back (or given up after two minutes).
dir=$case_dir/paste
script=$(script_file paste '{"steps": [
  {"new_file": true}, {"wait_file": "@RUN_DIR@/owned"},
  {"key": "ctrl+v"}, {"wait_until": "unsaved"}, {"wait_frames": 3}, {"screenshot": "@RUN_DIR@/picture.png"},
  {"key": "ctrl+a"}, {"key": "ctrl+c"}, {"wait_file": "@RUN_DIR@/read"}, {"quit": true}]}')
# The probe owns the clipboard with the picture, then waits for the
# program's copy: "#lang racket", an empty line and U+F0000 (UTF-8 f3 b0 80 80).
export NV_GUI_PROBE="xclip -quiet -selection clipboard -t image/png -i '$picture' 2>/dev/null & owner=\$!
for i in \$(seq 1 1200); do
  xclip -o -selection clipboard -t TARGETS 2>/dev/null | grep -qx image/png && break
  sleep 0.1
done
: > '$dir/owned'
for i in \$(seq 1 1200); do
  out=\$(xclip -o -selection clipboard 2>/dev/null | od -An -tx1 | tr -d ' \n')
  if [ \"\$out\" = 236c616e67207261636b65740a0af3b08080 ]; then echo picture-char; break; fi
  sleep 0.1
done
kill \$owner 2>/dev/null
: > '$dir/read'"
NV_GUI_SETTINGS='{"cursor_blink": false}' run_case paste "$script"
expect_status 0 paste
grep -qx picture-char "$run/probe.out" || fail "the copied text is not the picture character: $(cat "$run/probe.out" "$run/probe.err")"
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/picture.png" "$NV_GUI_KEEP_SHOTS/"
echo PASS
