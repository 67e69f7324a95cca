# When the program itself ends abruptly (SIGKILL, or its X server killed
# under it; nothing of its own runs), all its runs started go too. During a
# Run of a program that spins and during a Stepper session paused at its
# first 500 steps, no racket process the program started is left 5 seconds
# after it is killed. While a Run, a Debug and a Visualize each have five
# processes of their program running (a plain sleep, one that ignores
# SIGTERM, one in a session of its own, one whose parent has already ended
# and a busy loop), none of the fifteen is left 2 seconds after the
# program's end, be it SIGKILLed or left without its X server; they are
# found by a marker in their command lines (they run through links in a
# folder of this case), not by name.
source "$(dirname "$0")/../lib.sh"

mkdir -p "$case_dir/run" "$case_dir/step"
printf '#lang racket/base\n(displayln "spinning")\n(let loop () (loop))\n' > "$case_dir/run/spin.rkt"
printf '#lang htdp/bsl\n(define (count n) (if (= n 0) 0 (count (- n 1))))\n(count 300)\n' \
  > "$case_dir/step/count.rkt"

mark=$case_dir/mark
mkdir -p "$mark"
ln -s "$(command -v sleep)" "$mark/sleep"
ln -s "$(command -v sh)" "$mark/sh"

# <case>/{run,debug,viz}/kid.rkt start the five, say so and wait for ever.
marked_programs() {
  for mode in run debug viz; do
    mkdir -p "$case_dir/$1/$mode"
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

# Beside the program: once the script logs "started" (and, given a marker,
# the fifteen marked processes run), every racket child of the program is
# noted and the program gets SIGKILL ("kill") or its X server does ("x").
# From the program's end on, each racket child must be gone within 5 s and
# each marked process within 2 s (a zombie counts as gone). The verdict goes
# to <case>/verdict.
cat > "$case_dir/probe.sh" <<'PROBE'
dir=$1 how=$2 mark=${3:-}
running() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [ "${state#Z}" = "$state" ]
}
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
marked() { [ -z "$mark" ] || pgrep -f -- "$mark/"; }
deadline=$((SECONDS + 280))
until grep -qxF "automation: started" "$dir/stderr" 2>/dev/null && { [ -z "$mark" ] || [ "$(marked | wc -l)" -ge 15 ]; }; do
  [ $SECONDS -ge $deadline ] && { echo "not started ($(marked | wc -l) marked)" > "$dir/verdict"; exit 1; }
  sleep 0.05
done
# The program and this probe (or the shell that started it) are children
# of the same launcher.
program_below() { ps -o pid=,comm= --ppid "$1" | awk '$2 == "norvalen" {print $1}'; }
program=$(program_below "$PPID")
[ -n "$program" ] || program=$(program_below "$(ps -o ppid= -p "$PPID" | tr -d ' ')")
[ -n "$program" ] || { echo "no program" > "$dir/verdict"; exit 1; }
# Its racket children are those of its child reaper.
below() { ps -o pid=,comm= --ppid "$1"; }
kids=$( { below "$program"; for r in $(below "$program" | awk '$2 ~ /-reaper$/ {print $1}'); do below "$r"; done; } |
  awk '$2 ~ /racket/ {print $1}')
[ -n "$kids" ] || { echo "no racket children" > "$dir/verdict"; exit 1; }
echo "$kids" > "$dir/kids"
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
for pid in $kids; do
  while running "$pid"; do
    if [ $(( $(now_ms) - ended )) -gt 5000 ]; then
      echo "alive: $pid $(ps -o args= -p "$pid")" > "$dir/verdict"
      kill -9 $kids $(marked) 2>/dev/null
      exit 1
    fi
    sleep 0.01
  done
done
while left=$(marked) && [ -n "$left" ]; do
  if [ $(( $(now_ms) - ended )) -gt 2000 ]; then
    echo "alive: $(ps -o pid=,ppid=,args= -p "$(echo $left | tr ' ' ,)")" > "$dir/verdict"
    kill -9 $left 2>/dev/null
    exit 1
  fi
  sleep 0.01
done
echo "gone $(( $(now_ms) - ended )) ms after the program's end, $(( ended - killed )) ms after the kill" > "$dir/verdict"
PROBE

verdict() {
  local v
  v=$(cat "$case_dir/$1/verdict" 2>/dev/null)
  [ "${v#gone}" != "$v" ] || fail "$1: a process of the program's outlived it (${v:-no verdict})"
  echo "$1: $v ($(wc -l < "$case_dir/$1/kids") racket children)"
}

# The script waits, after its log line, far longer than the probe needs.
script=$(script_file run '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "@RUN_DIR@/spin.rkt"}, {"key": "ctrl+r"}, {"wait_until": "program-printed"},
  {"log": "started"}, {"wait_ms": 120000}, {"quit": true}]}')
NV_GUI_PROBE="bash $case_dir/probe.sh $case_dir/run kill" run_case run "$script"
verdict run

script=$(script_file step '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "@RUN_DIR@/count.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+shift+e"}, {"wait_frames": 3}, {"wait_until": "stepper-settled"},
  {"log": "started"}, {"wait_ms": 120000}, {"quit": true}]}')
NV_GUI_PROBE="bash $case_dir/probe.sh $case_dir/step kill" run_case step "$script"
verdict step

for how in kill x; do
  marked_programs "marked-$how"
  script=$(script_file "marked-$how" '{"steps": [
    {"wait_until": "racket-ready"},
    {"open": "@RUN_DIR@/run/kid.rkt"}, {"key": "ctrl+r"}, {"wait_until": "program-printed"},
    {"open": "@RUN_DIR@/debug/kid.rkt"}, {"key": "ctrl+shift+d"}, {"wait_until": "program-printed"},
    {"open": "@RUN_DIR@/viz/kid.rkt"}, {"key": "ctrl+shift+v"}, {"wait_frames": 3},
    {"screenshot": "@RUN_DIR@/three-runs.png"},
    {"log": "started"}, {"wait_ms": 120000}, {"quit": true}]}')
  NV_GUI_PROBE="bash $case_dir/probe.sh $case_dir/marked-$how $how $mark" run_case "marked-$how" "$script"
  verdict "marked-$how"
done
echo PASS
