# The language server under the window: an unbound identifier becomes a
# diagnostic, F12 on a use selects its definition (typed over and saved),
# a server killed during a check is replaced for the next edit, and the
# distribution's WXME files open with their picture.
source "$(dirname "$0")/../lib.sh"

mkdir -p "$case_dir/ls"
printf '#lang racket\n(+ 1 nope)\n' > "$case_dir/ls/unbound.rkt"
printf '#lang racket\n(define (twice v) (* 2 v))\n(twice 4)\n' > "$case_dir/ls/def.rkt"
script=$(script_file ls '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "@RUN_DIR@/unbound.rkt"}, {"wait_until": "check-done"},
  {"log_diagnostics": true},
  {"open": "@RUN_DIR@/def.rkt"}, {"wait_until": "check-done"},
  {"key": "ctrl+end"}, {"key": "up"}, {"key": "right"}, {"key": "right"}, {"key": "f12"}, {"wait_frames": 3},
  {"type": "thrice"}, {"key": "ctrl+s"}, {"wait_until": "disk-current"},
  {"quit": true}]}')
run_case ls "$script"
expect_status 0 ls
expect_line 'automation: diagnostics ["18..22 nope: unbound identifier"]' ls
[ "$(cat "$run/def.rkt")" = "$(printf '#lang racket\n(define (thrice v) (* 2 v))\n(twice 4)')" ] ||
  fail "def.rkt holds: $(cat "$run/def.rkt")"

# Killing the server in the middle of a check: the probe waits for the
# script's marker screenshot, then kills this run's server.rkt. It never
# kills without the marker: on a loaded machine the first check of the file
# can take half a minute, and a kill during it leaves no result to wait for.
mkdir -p "$case_dir/kill"
# A file whose check takes a while, many frames even on an idle machine, yet
# far inside the 30-second limit on a loaded one (racket/list.rkt came near
# it with eight busy loops running).
cp /usr/share/racket/collects/racket/string.rkt "$case_dir/kill/kill.rkt"
cat > "$case_dir/killer.sh" <<KILLER
dir=$case_dir/kill
for _ in \$(seq 1 15000); do
  [ -s "\$dir/killing.png" ] && break
  sleep 0.02
done
[ -s "\$dir/killing.png" ] || { echo "no marker"; exit 0; }
pid=\$(pgrep -f "\$dir/xdg/cache/norvalen/.*/server.rkt" | head -1)
[ -n "\$pid" ] && kill -9 "\$pid" && echo "killed \$pid"
KILLER
kill_script=$(script_file kill '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "@RUN_DIR@/kill.rkt"}, {"wait_until": "check-done"},
  {"key": "ctrl+end"}, {"type": "(define b 1)\n"}, {"wait_until": "check-in-flight"},
  {"screenshot": "@RUN_DIR@/killing.png"}, {"wait_until": "check-done"},
  {"type": "(+ b nope2)\n"}, {"wait_until": "check-done"},
  {"log_diagnostics": true}, {"quit": true}]}')
NV_GUI_PROBE="bash $case_dir/killer.sh" run_case kill "$kill_script"
expect_status 0 kill
grep -q "^killed" "$run/probe.out" || fail "the probe found no server to kill"
grep -q "^norvalen: backend: the Racket server stopped" <<< "$err" || fail "kill: the stopped server was not reported"
grep -q 'automation: diagnostics \[".*nope2: unbound identifier"\]' <<< "$err" ||
  fail "the edit after the kill was not checked"

# Both WXME files of the distribution open, text and picture.
for name in ufo-source new-ufo-source; do
  w=$(script_file "wxme-$name" '{"window": [1200, 800], "steps": [
    {"wait_until": "racket-ready"},
    {"open": "/usr/share/racket/pkgs/realm/chapter5/'"$name"'.rkt"}, {"wait_until": "server-idle"}, {"wait_frames": 5},
    {"screenshot": "@RUN_DIR@/'"$name"'.png"}, {"quit": true}]}')
  run_case "wxme-$name" "$w"
  expect_status 0 "wxme-$name"
  [ -s "$run/$name.png" ] || fail "no screenshot of $name"
  [ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/$name.png" "$NV_GUI_KEEP_SHOTS/"
done
echo PASS
