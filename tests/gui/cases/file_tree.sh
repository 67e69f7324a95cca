# The Files panel on a small project, with real pointer input:
# - the folder menu of the header and the entry menu of a row;
# - a click on a folder row expands it, a click on a file row opens the
#   file (typed text is saved into it);
# - opening a FIFO holds up nothing: the script goes on and saves;
# - dragging a file row onto a folder row moves the file on disk, both
#   with the drag step and with a held button that shows the drag ghost.
# Rows are 26 points high and start 118 points down (title bar 46, dock
# header 40, body inset 6, panel header 26): lib 131, then after its
# expansion util.rkt 157, main.rkt 183, other.rkt 209, third.rkt 235.
source "$(dirname "$0")/../lib.sh"

proj=$case_dir/proj
mkdir -p "$proj/lib"
printf '#lang racket\n' > "$proj/lib/util.rkt"
printf '#lang racket\n' > "$proj/main.rkt"
printf 'other\n' > "$proj/other.rkt"
printf 'third\n' > "$proj/third.rkt"
mkfifo "$case_dir/pipe.rkt"
settings='{"cursor_blink": false, "auto_close_brackets": false, "vim_mode": false}'

script=$(script_file tree '{"steps": [
  {"open_folder": "'"$proj"'"}, {"wait_until": "project-indexed"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/tree-icons.png"},
  {"right_click": [60, 105]}, {"wait_frames": 5}, {"screenshot": "@RUN_DIR@/tree-folder-menu.png"},
  {"key": "esc"}, {"wait_frames": 3},
  {"right_click": [60, 157]}, {"wait_frames": 5}, {"screenshot": "@RUN_DIR@/tree-entry-menu.png"},
  {"key": "esc"}, {"wait_frames": 3},
  {"click": [60, 131]}, {"wait_frames": 5},
  {"click": [60, 183]}, {"wait_frames": 5},
  {"type": "QQ"}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/tree-selected.png"},
  {"open": "'"$case_dir/pipe.rkt"'"}, {"wait_frames": 5},
  {"drag": [[60, 209], [60, 131]]}, {"wait_frames": 10},
  {"mouse_down": [60, 235]}, {"wait_frames": 2}, {"hover": [70, 225]}, {"wait_frames": 2},
  {"hover": [90, 140]}, {"wait_frames": 5},
  {"screenshot": "@RUN_DIR@/tree-ghost.png"},
  {"mouse_up": [90, 140]}, {"wait_frames": 10},
  {"screenshot": "@RUN_DIR@/tree-moved.png"},
  {"key": "ctrl+s"}, {"wait_until": "saved"}, {"quit": true}]}')
NV_GUI_SETTINGS=$settings run_case tree "$script"
expect_status 0 tree
for shot in tree-icons tree-folder-menu tree-entry-menu tree-selected tree-ghost tree-moved; do
  expect_line "automation: saved $run/$shot.png" tree
  [ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/$shot.png" "$NV_GUI_KEEP_SHOTS/"
done
[ "$(head -c 2 "$proj/main.rkt")" = "QQ" ] || fail "the click opened no main.rkt: $(cat "$proj/main.rkt")"
[ -f "$proj/lib/other.rkt" ] && [ ! -e "$proj/other.rkt" ] || fail "the drag step moved no other.rkt: $(ls -R "$proj")"
[ -f "$proj/lib/third.rkt" ] && [ ! -e "$proj/third.rkt" ] || fail "the held drag moved no third.rkt: $(ls -R "$proj")"
[ "$(cat "$proj/lib/third.rkt")" = "third" ] || fail "third.rkt changed"
echo PASS
