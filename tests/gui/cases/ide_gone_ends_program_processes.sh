# However the program ends, what its runs started ends with it: while a
# Run, a Debug and a Visualize each have five processes of their program
# running (a plain sleep, one that ignores SIGTERM, one in a session of its
# own, one whose parent has already ended and a busy loop), the program is
# SIGKILLed, or its X server is killed under it; within 2 s of the
# program's end none of the fifteen is left. They are found by a marker in
# their command lines: they run through links in a folder of this case.
source "$(dirname "$0")/../lib.sh"

mark=$case_dir/mark
mkdir -p "$mark"
ln -s "$(command -v sleep)" "$mark/sleep"
ln -s "$(command -v sh)" "$mark/sh"

# kid.rkt starts the five and says so; then it waits for ever.
program() {
  mkdir -p "$case_dir/$1/run" "$case_dir/$1/debug" "$case_dir/$1/viz"
  for mode in run debug viz; do
    printf '%s\n' '#lang racket/base' \
      "(define mark \"$mark\")" \
      '(define (start program . args) (let-values ([(p o i e) (apply subprocess #f #f #f program args)]) p))' \
      '(void (start (string-append mark "/sleep") "4401")' \
      '  (start (string-append mark "/sh") "-c" (string-append "trap \"\" TERM; exec " mark "/sleep 4402"))' \
      '  (start (find-executable-path "setsid") (string-append mark "/sleep") "4403")' \
      '  (start (string-append mark "/sh") "-c" (string-append "(" mark "/sleep 4404 &)"))' \
      '  (start (find-executable-path "nice") "-n" "19" (string-append mark "/sh") "-c" "while :; do :; done"))' \
      '(displayln "started")' \
      '(sync never-evt)' \
      > "$case_dir/$1/$mode/kid.rkt"
  done
}

# Beside the program: once the script logs "started" and the fifteen run,
# the program (or its X server, for "x") is killed; from the program's end
# on, no marked process may be left after 2 s. The verdict goes to
# <case>/verdict.
cat > "$case_dir/probe.sh" <<'PROBE'
dir=$1 mark=$2 how=$3
marked() { pgrep -f -- "$mark/"; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
running() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [ "${state#Z}" = "$state" ]
}
deadline=$((SECONDS + 280))
until grep -qxF "automation: started" "$dir/stderr" 2>/dev/null && [ "$(marked | wc -l)" -ge 15 ]; do
  [ $SECONDS -ge $deadline ] && { echo "not started: $(marked | wc -l) marked" > "$dir/verdict"; exit 1; }
  sleep 0.05
done
# The program and this probe (or the shell that started it) are children
# of the same launcher.
program_below() { ps -o pid=,comm= --ppid "$1" | awk '$2 == "norvalen" {print $1}'; }
program=$(program_below "$PPID")
[ -n "$program" ] || program=$(program_below "$(ps -o ppid= -p "$PPID" | tr -d ' ')")
[ -n "$program" ] || { echo "no program" > "$dir/verdict"; exit 1; }
killed=$(now_ms)
if [ "$how" = x ]; then
  server=$(pgrep -f -- "-auth $dir/xvfb/server.xauth")
  [ -n "$server" ] || { echo "no X server" > "$dir/verdict"; exit 1; }
  kill -9 $server
else
  kill -9 "$program"
fi
while running "$program"; do
  [ $SECONDS -ge $deadline ] && { echo "the program outlived the kill" > "$dir/verdict"; exit 1; }
  sleep 0.01
done
ended=$(now_ms)
while left=$(marked) && [ -n "$left" ]; do
  if [ $(( $(now_ms) - ended )) -gt 2000 ]; then
    echo "alive: $(ps -o pid=,ppid=,args= -p "$(echo $left | tr ' ' ,)")" > "$dir/verdict"
    kill -9 $left 2>/dev/null
    exit 1
  fi
  sleep 0.01
done
echo "gone $(( $(now_ms) - ended )) ms after the program's end ($(( ended - killed )) ms after the kill)" > "$dir/verdict"
PROBE

verdict() {
  local v
  v=$(cat "$case_dir/$1/verdict" 2>/dev/null)
  [ "${v#gone}" != "$v" ] || fail "$1: a process of a run outlived the program by 2 s (${v:-no verdict})"
  echo "$1: $v"
}

for how in kill x; do
  program "$how"
  script=$(script_file "$how" '{"steps": [
    {"wait_until": "racket-ready"},
    {"open": "@RUN_DIR@/run/kid.rkt"}, {"key": "ctrl+r"}, {"wait_until": "program-printed"},
    {"open": "@RUN_DIR@/debug/kid.rkt"}, {"key": "ctrl+shift+d"}, {"wait_until": "program-printed"},
    {"open": "@RUN_DIR@/viz/kid.rkt"}, {"key": "ctrl+shift+v"}, {"wait_frames": 3},
    {"log": "started"}, {"wait_ms": 120000}, {"quit": true}]}')
  NV_GUI_PROBE="bash $case_dir/probe.sh $case_dir/$how $mark $how" run_case "$how" "$script"
  verdict "$how"
done
echo PASS
