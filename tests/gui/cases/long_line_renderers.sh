# One very long line under each renderer: SDL's software rasteriser crashed
# on glyphs far outside the window (a piece of the line under a caret at its
# end). A 100,000-character line opens, takes a paste that doubles it and
# comes back from the session under the software renderer; a 20 MB line
# opens and is drawn at its end under the software renderer and OpenGL.
source "$(dirname "$0")/../lib.sh"

settings='{"cursor_blink": false, "auto_close_brackets": false, "vim_mode": false}'
proj=$case_dir/proj
mkdir -p "$proj"
# (define s "xx…x") on one line, 100,000 characters in all.
{ printf '(define s "'; head -c 99987 /dev/zero | tr '\0' 'x'; printf '")'; } > "$proj/long.rkt"
[ "$(wc -c < "$proj/long.rkt")" = 100000 ] || fail "the long line is not 100,000 characters"

# Open, draw the end of the line, copy it all and paste it at the end.
script=$(script_file paste '{"steps": [
  {"open": "'"$proj"'/long.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+end"}, {"wait_frames": 5}, {"key": "ctrl+a"}, {"key": "ctrl+c"},
  {"key": "ctrl+end"}, {"key": "ctrl+v"}, {"wait_frames": 5}, {"key": "home"}, {"wait_frames": 3},
  {"key": "end"}, {"wait_frames": 3}, {"screenshot": "@RUN_DIR@/pasted.png"},
  {"key": "ctrl+s"}, {"wait_until": "saved"}, {"quit": true}]}')
NV_GUI_SETTINGS=$settings run_case paste "$script"
expect_status 0 paste
expect_line "automation: saved $run/pasted.png" paste
[ "$(wc -c < "$proj/long.rkt")" = 200000 ] || fail "paste: the saved line is $(wc -c < "$proj/long.rkt") bytes, not 200,000"

# The session names the file: the next start reopens it and draws it for
# longer than the reopen mark lasts, then quits normally, which clears it.
config=$case_dir/config
mkdir -p "$config"
printf '{"project": "%s", "files": ["%s"], "active": 0}\n' "$proj" "$proj/long.rkt" > "$config/session.json"
"${NORVALEN_BIN:-$gui_dir/../../build/norvalen}" --version > "$config/last-version" || fail "no version from the program"
script=$(script_file restore '{"restore_session": true, "steps": [
  {"wait_until": "saved"}, {"key": "ctrl+end"}, {"wait_ms": 1500},
  {"screenshot": "@RUN_DIR@/restored.png"}, {"wait_ms": 2500}, {"quit": true}]}')
NV_GUI_CONFIG_DIR=$config NV_GUI_SETTINGS=$settings run_case restore "$script"
expect_status 0 restore
expect_line "automation: saved $run/restored.png" restore
[ -e "$config/reopening" ] && fail "restore: the reopen mark outlived a normal run"
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$case_dir/paste/pasted.png" "$run/restored.png" "$NV_GUI_KEEP_SHOTS/"

# 20 MB on one line, drawn at its start and at its end.
{ printf '(define s "'; head -c 20971507 /dev/zero | tr '\0' 'y'; printf '")'; } > "$proj/huge.rkt"
for renderer in software opengl; do
  script=$(script_file "huge-$renderer" '{"steps": [
    {"open": "'"$proj"'/huge.rkt"}, {"wait_frames": 5}, {"key": "ctrl+end"}, {"wait_frames": 5},
    {"screenshot": "@RUN_DIR@/huge.png"}, {"quit": true}]}')
  NV_GUI_RENDERER=$renderer NV_GUI_SETTINGS=$settings run_case "huge-$renderer" "$script"
  expect_status 0 "huge-$renderer"
  expect_line "automation: saved $run/huge.png" "huge-$renderer"
  [ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/huge.png" "$NV_GUI_KEEP_SHOTS/huge-$renderer.png"
done
echo PASS
