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
# folder of this case), not by name. With the child reaper SIGKILLed first,
# the program reaps it, logs it and starts a new one, and the same holds
# for a Run started after that.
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
dir=$1 how=$2 mark=${3:-} want=${4:-15}
running() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [ "${state#Z}" = "$state" ]
}
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
marked() { [ -z "$mark" ] || pgrep -f -- "$mark/"; }
deadline=$((SECONDS + 280))
# The program and this probe (or the shell that started it) are children
# of the same launcher.
program_below() { ps -o pid=,comm= --ppid "$1" | awk '$2 == "norvalen" {print $1}'; }
below() { ps -o pid=,comm= --ppid "$1"; }
if [ "$how" = reaper ]; then
  # The child reaper is killed once racket is ready; the program reaps it,
  # says so and starts a new one before the script runs anything.
  until grep -qxF "automation: ready" "$dir/stderr" 2>/dev/null; do
    [ $SECONDS -ge $deadline ] && { echo "not ready" > "$dir/verdict"; exit 1; }
    sleep 0.05
  done
  program=$(program_below "$PPID")
  [ -n "$program" ] || program=$(program_below "$(ps -o ppid= -p "$PPID" | tr -d ' ')")
  reaper=$(below "$program" | awk '$2 ~ /-reaper$/ {print $1}')
  [ -n "$reaper" ] || { echo "no child reaper" > "$dir/verdict"; exit 1; }
  # The language server and the spare runner go on below their keepers, and
  # still end with the program.
  old_kids=$(for k in $(below "$reaper" | awk '$2 ~ /-keeper$/ {print $1}'); do below "$k"; done |
    awk '$2 ~ /racket/ {print $1}')
  [ -n "$old_kids" ] || { echo "no racket below the first reaper" > "$dir/verdict"; exit 1; }
  kill -9 "$reaper"
  until [ ! -e "/proc/$reaper" ]; do
    [ $SECONDS -ge $deadline ] && { echo "the killed reaper was not reaped ($(ps -o stat= -p "$reaper"))" > "$dir/verdict"; exit 1; }
    sleep 0.02
  done
  until grep -qF "the child reaper ended (killed by signal 9); a new one is started" "$dir/stderr"; do
    [ $SECONDS -ge $deadline ] && { echo "no log line for the reaper's end" > "$dir/verdict"; exit 1; }
    sleep 0.02
  done
  touch "$dir/reaper-replaced"
  how=kill
fi
until grep -qxF "automation: started" "$dir/stderr" 2>/dev/null && { [ -z "$mark" ] || [ "$(marked | wc -l)" -ge "$want" ]; }; do
  [ $SECONDS -ge $deadline ] && { echo "not started ($(marked | wc -l) marked)" > "$dir/verdict"; exit 1; }
  sleep 0.05
done
program=$(program_below "$PPID")
[ -n "$program" ] || program=$(program_below "$(ps -o ppid= -p "$PPID" | tr -d ' ')")
[ -n "$program" ] || { echo "no program" > "$dir/verdict"; exit 1; }
# Its racket children run below the child reaper, each below a keeper.
keepers() { below "$1" | awk '$2 ~ /-(reaper|keeper)$/ {print $1}'; }
under=$(for r in $(keepers "$program"); do below "$r"; for k in $(keepers "$r"); do below "$k"; done; done |
  awk '$2 ~ /racket/ {print $1}')
straight=$(below "$program" | awk '$2 ~ /racket/ {print $1}')
[ -z "$straight" ] || { echo "racket started straight under the program: $straight" > "$dir/verdict"; exit 1; }
kids=$(printf "%s\n" $under ${old_kids:-})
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

# The child reaper SIGKILLed while the program runs: a new one takes its
# place, and a Run started after that still takes its five with it when
# the program is killed later.
marked_programs reaper
printf '%s\n' '#lang racket/base' \
  "(let loop ([n 0]) (unless (or (file-exists? \"$case_dir/reaper/reaper-replaced\") (> n 6000)) (sleep 0.05) (loop (add1 n))))" \
  > "$case_dir/reaper/wait.rkt"
script=$(script_file reaper '{"steps": [
  {"wait_until": "racket-ready"}, {"log": "ready"},
  {"open": "@RUN_DIR@/wait.rkt"}, {"key": "ctrl+r"}, {"wait_until": "run-finished"},
  {"open": "@RUN_DIR@/run/kid.rkt"}, {"key": "ctrl+r"}, {"wait_until": "program-printed"},
  {"screenshot": "@RUN_DIR@/after-reaper.png"},
  {"log": "started"}, {"wait_ms": 120000}, {"quit": true}]}')
NV_GUI_PROBE="bash $case_dir/probe.sh $case_dir/reaper reaper $mark 5" run_case reaper "$script"
verdict reaper
[ -z "${NV_GUI_KEEP_SHOTS:-}" ] || cp "$case_dir/reaper/after-reaper.png" "$NV_GUI_KEEP_SHOTS/"
echo PASS
