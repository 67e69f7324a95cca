# Editor requests and terminal programs end to end: F2 renames a macro of
# racket/list.rkt everywhere in the saved bytes, Run Selection evaluates a
# call in the REPL, Create Executable builds a program that runs, and a
# local package installs, is listed and is removed, each in a terminal tab.
# The three are runs of their own, each with the whole time limit of a
# script: together, on a loaded machine, they took longer than one.
source "$(dirname "$0")/../lib.sh"

mkdir -p "$case_dir/edit/pkg/nvdemo" "$case_dir/edit/addon"
# racket/list.rkt's getters, cut from the rest of the file: its whole check
# came near the 30-second limit on a loaded machine, twice in a rename.
{ printf '#lang racket/base\n\n(provide first second third fourth fifth sixth seventh eighth ninth tenth)\n\n'
  sed -n '/^(require (for-syntax racket\/base)/,/^(define-lgetter tenth/p' /usr/share/racket/collects/racket/list.rkt
} > "$case_dir/edit/list.rkt"
getter_line=$(grep -n '^(define-lgetter second' "$case_dir/edit/list.rkt" | cut -d: -f1)
printf '#lang racket\n(define (twice v) (* 2 v))\n(twice 21)\n' > "$case_dir/edit/twice.rkt"
printf '#lang racket/base\n(displayln "hello from norvalen")\n' > "$case_dir/edit/hello.rkt"
printf '#lang info\n(define collection "nvdemo")\n(define deps (list "base"))\n' > "$case_dir/edit/pkg/nvdemo/info.rkt"
printf '#lang racket/base\n(provide greeting)\n(define greeting "hi")\n' > "$case_dir/edit/pkg/nvdemo/main.rkt"
export PLTADDONDIR=$case_dir/edit/addon

# The caret goes onto the macro's name in "(define-lgetter second  2)". The
# prompt opens with the old name selected: the new one is typed over it. The
# rename applies once Check Syntax of the renamed text is in.
down84=""
for _ in $(seq 2 "$getter_line"); do down84="$down84{\"key\": \"down\"}, "; done
script=$(script_file edit '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "@RUN_DIR@/list.rkt"}, {"wait_until": "check-done"},
  {"key": "ctrl+home"}, '"$down84"'{"key": "right"}, {"key": "right"}, {"key": "f2"}, {"wait_frames": 3},
  {"screenshot": "@RUN_DIR@/rename.png"},
  {"type": "define-lgetter-x"}, {"key": "Enter"}, {"wait_until": "server-idle"}, {"key": "ctrl+s"}, {"wait_until": "saved"},
  {"open": "@RUN_DIR@/twice.rkt"}, {"wait_until": "check-done"},
  {"command": "Run"}, {"wait_until": "run-finished"},
  {"command": "FocusEditor"}, {"key": "ctrl+end"}, {"key": "shift+up"}, {"wait_frames": 3},
  {"right_click": [400, 140]}, {"wait_frames": 3}, {"click_id": ["menu-item", 3]}, {"wait_frames": 3},
  {"wait_until": "run-finished"}, {"wait_frames": 5}, {"screenshot": "@RUN_DIR@/run-selection.png"},
  {"quit": true}]}')
run_case edit "$script"
expect_status 0 edit
edit_run=$run

script=$(script_file exe '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "'"$case_dir"'/edit/hello.rkt"}, {"wait_until": "check-done"},
  {"command": "CreateExecutable"}, {"wait_frames": 3}, {"wait_until": "terminal-exited"}, {"log_terminal": true},
  {"screenshot": "'"$case_dir"'/edit/executable.png"},
  {"quit": true}]}')
run_case exe "$script"
expect_status 0 exe
exe_err=$err

script=$(script_file pkg '{"steps": [
  {"wait_until": "racket-ready"},
  {"command": "InstallPackage"}, {"wait_frames": 3}, {"type": "'"$case_dir"'/edit/pkg/nvdemo"}, {"key": "Enter"},
  {"wait_frames": 3}, {"wait_until": "terminal-exited"}, {"log_terminal": true},
  {"command": "ShowPackages"}, {"wait_frames": 3}, {"wait_until": "terminal-exited"}, {"log_terminal": true},
  {"screenshot": "'"$case_dir"'/edit/packages.png"},
  {"command": "RemovePackage"}, {"wait_frames": 3}, {"type": "nvdemo"}, {"key": "Enter"},
  {"wait_frames": 3}, {"wait_until": "terminal-exited"}, {"log_terminal": true},
  {"quit": true}]}')
run_case pkg "$script"
expect_status 0 pkg
pkg_err=$err
run=$edit_run
err="$exe_err
$pkg_err"
for shot in rename run-selection executable packages; do
  [ -s "$run/$shot.png" ] || fail "no screenshot $shot"
  [ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/$shot.png" "$NV_GUI_KEEP_SHOTS/"
done

renamed=$(grep -o 'define-lgetter-x' "$run/list.rkt" | wc -l)
left=$(grep -oE 'define-lgetter([^-]|$)' "$run/list.rkt" | wc -l)
[ "$renamed" = 10 ] && [ "$left" = 0 ] ||
  fail "rename: $renamed renamed, $left left: $(grep -n lgetter "$run/list.rkt" | head -3)"

[ -x "$run/hello" ] || fail "no executable made"
mkdir -p "$case_dir/moved" && mv "$run/hello" "$case_dir/moved/"
[ "$("$case_dir/moved/hello")" = "hello from norvalen" ] || fail "the executable does not run once moved"

python3 - "$err" <<'CHECK' || fail "the terminal tabs do not hold"
import json, sys
logs = [json.loads(l[len("automation: terminal "):]) for l in sys.argv[1].splitlines()
        if l.startswith("automation: terminal ")]
def check(ok, what):
    if not ok:
        print("FAIL:", what, file=sys.stderr)
        sys.exit(1)
check(len(logs) == 4, "four terminal logs")
exe, install, show, remove = logs
check(exe["exit"] == 0, "raco exe: %r" % exe)
check(install["exit"] == 0, "install: %r" % install)
check(show["exit"] == 0 and "nvdemo" in show["text"], "the package is listed: %r" % show["text"][-400:])
check(remove["exit"] == 0, "remove: %r" % remove)
CHECK
listed=$(raco pkg show 2>&1)
grep -q nvdemo <<< "$listed" && fail "the package is still installed: $listed"
echo PASS
