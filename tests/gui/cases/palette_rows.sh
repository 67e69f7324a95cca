# The palette's rows and empty lists in every mode, the welcome screen's
# recent rows and the editor's Open Tabs list, in a dark and a light theme.
# The screenshots are for looking at (NV_GUI_KEEP_SHOTS keeps them); the
# checks are that each was taken and that Go to Line past the last line
# leaves the caret at the end of the text.
source "$(dirname "$0")/../lib.sh"

config=$case_dir/config
work=$case_dir/work
mkdir -p "$config" "$work/src/game" "$work/notes"
printf '#lang racket\n(define (area w h) (* w h))\n(define-syntax-rule (swap! a b) (void))\n(struct point (x y))\n(define total 3)\n' \
  > "$work/src/game/main.rkt"
printf 'notes\n' > "$work/notes/todo.txt"
# Its last line has text, so that its end is not the start of that line.
printf '(a)\n(bb)' > "$work/notes/end.rkt"
printf '#lang scribble/manual\n@title{Guide}\n' > "$work/notes/guide.scrbl"
printf '{"projects": [{"path": "%s", "opened_at": %d}, {"path": "%s", "opened_at": %d}],
 "files": [{"path": "%s", "opened_at": %d}, {"path": "%s", "opened_at": %d}, {"path": "%s", "opened_at": %d}]}\n' \
  "$work" 1700000000 "$work/src" 1699990000 \
  "$work/src/game/main.rkt" 1700000000 "$work/notes/todo.txt" 1699999000 "$work/notes/guide.scrbl" 1699998000 \
  > "$config/recent.json"
settings='{"cursor_blink": false, "vim_mode": false}'
# Not a first start after an upgrade: the welcome screen, not What's New.
"${NORVALEN_BIN:-$gui_dir/../../build/norvalen}" --version > "$config/last-version" || fail "no version from the program"

shots() {
  local t=$1
  cat <<STEPS
  {"theme": "$2"}, {"wait_frames": 5}, {"screenshot": "@RUN_DIR@/$t-welcome.png"},
  {"open": "$work/notes/todo.txt"}, {"open": "$work/notes/guide.scrbl"}, {"open": "$work/src/game/main.rkt"},
  {"wait_frames": 5},
  {"command": "Palette"}, {"wait_frames": 5}, {"screenshot": "@RUN_DIR@/$t-commands.png"},
  {"type": "qqqzzz"}, {"wait_frames": 5}, {"screenshot": "@RUN_DIR@/$t-commands-empty.png"}, {"key": "esc"},
  {"command": "QuickOpen"}, {"wait_frames": 5}, {"screenshot": "@RUN_DIR@/$t-files.png"},
  {"type": "main"}, {"wait_frames": 5}, {"screenshot": "@RUN_DIR@/$t-files-match.png"},
  {"type": "qqq"}, {"wait_frames": 5}, {"screenshot": "@RUN_DIR@/$t-files-empty.png"}, {"key": "esc"},
  {"command": "GoToLine"}, {"wait_frames": 5}, {"screenshot": "@RUN_DIR@/$t-line-empty.png"},
  {"type": "3"}, {"wait_frames": 5}, {"screenshot": "@RUN_DIR@/$t-line.png"}, {"key": "esc"},
  {"command": "GoToSymbol"}, {"wait_frames": 5}, {"screenshot": "@RUN_DIR@/$t-symbols.png"},
  {"type": "qqq"}, {"wait_frames": 5}, {"screenshot": "@RUN_DIR@/$t-symbols-empty.png"}, {"key": "esc"},
  {"command": "SelectTheme"}, {"wait_frames": 5}, {"screenshot": "@RUN_DIR@/$t-themes.png"},
  {"type": "qqq"}, {"wait_frames": 5}, {"screenshot": "@RUN_DIR@/$t-themes-empty.png"}, {"key": "esc"},
  {"wait_frames": 3}, {"theme": "$2"}, {"wait_frames": 3},
  {"command": "InstallPackage"}, {"wait_frames": 3}, {"type": "threading"}, {"wait_frames": 3},
  {"screenshot": "@RUN_DIR@/$t-prompt.png"}, {"key": "esc"}, {"wait_frames": 3},
  {"command": "CloseTab"}, {"command": "CloseTab"}, {"command": "CloseTab"}, {"wait_frames": 5}
STEPS
}

script=$(script_file shots '{"steps": [
  {"wait_frames": 10},
'"$(shots dark "Ovrel One Dark")"',
'"$(shots light "One Light")"',
  {"open": "'"$work/notes/end.rkt"'"}, {"wait_frames": 3},
  {"command": "GoToLine"}, {"wait_frames": 3}, {"type": "99"}, {"wait_frames": 3}, {"key": "enter"},
  {"wait_frames": 3}, {"log_state": true},
  {"quit": true}]}')
NV_GUI_CONFIG_DIR=$config NV_GUI_SETTINGS=$settings run_case shots "$script"
expect_status 0 shots
for t in dark light; do
  for s in welcome commands commands-empty files files-match files-empty line-empty line symbols symbols-empty \
           themes themes-empty prompt; do
    [ -s "$run/$t-$s.png" ] || fail "no screenshot $t-$s"
    [ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/$t-$s.png" "$NV_GUI_KEEP_SHOTS/"
  done
done
grep -q 'automation: no area\|unknown' <<< "$err" && fail "a step went nowhere"
expect_json "$(logged state 1)" '(v["documents"][v["current"]]["name"] == "end.rkt" and
  v["documents"][v["current"]]["caret"] == v["documents"][v["current"]]["chars"] == 8)' \
  "Go to Line past the last line: the caret is not at the end of the text"
echo PASS
