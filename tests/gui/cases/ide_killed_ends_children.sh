# When the program itself is killed (SIGKILL, nothing of its own runs),
# its racket children go too: 5 seconds after the kill, during a Run of a
# program that spins and during a Stepper session paused at its first 500
# steps, no racket process the program started is left.
source "$(dirname "$0")/../lib.sh"

mkdir -p "$case_dir/run" "$case_dir/step"
printf '#lang racket/base\n(displayln "spinning")\n(let loop () (loop))\n' > "$case_dir/run/spin.rkt"
printf '#lang htdp/bsl\n(define (count n) (if (= n 0) 0 (count (- n 1))))\n(count 300)\n' \
  > "$case_dir/step/count.rkt"

# Beside the program: once the script logs "started", every racket child of
# the program is noted, the program gets SIGKILL, and within 5 seconds each
# of them must be gone (a zombie counts as gone). The verdict goes to
# <case>/verdict.
cat > "$case_dir/probe.sh" <<'PROBE'
dir=$1
running() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [ "${state#Z}" = "$state" ]
}
deadline=$((SECONDS + 280))
until grep -qxF "automation: started" "$dir/stderr" 2>/dev/null; do
  [ $SECONDS -ge $deadline ] && { echo "no line" > "$dir/verdict"; exit 1; }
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
kill -9 "$program"
start=$(date +%s%N)
for pid in $kids; do
  while running "$pid"; do
    if [ $(( ($(date +%s%N) - start) / 1000000 )) -gt 5000 ]; then
      echo "alive: $pid $(ps -o args= -p "$pid")" > "$dir/verdict"
      kill -9 $kids 2>/dev/null
      exit 1
    fi
    sleep 0.05
  done
done
echo "gone after $(( ($(date +%s%N) - start) / 1000000 )) ms" > "$dir/verdict"
PROBE

verdict() {
  local v
  v=$(cat "$case_dir/$1/verdict" 2>/dev/null)
  [ "${v#gone}" != "$v" ] || fail "$1: a racket child outlived the killed program by 5 s (${v:-no verdict})"
  echo "$1: $v ($(wc -l < "$case_dir/$1/kids") racket children)"
}

# The script waits, after its log line, far longer than the probe needs.
script=$(script_file run '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "@RUN_DIR@/spin.rkt"}, {"key": "ctrl+r"}, {"wait_until": "program-printed"},
  {"log": "started"}, {"wait_ms": 120000}, {"quit": true}]}')
NV_GUI_PROBE="bash $case_dir/probe.sh $case_dir/run" run_case run "$script"
verdict run

script=$(script_file step '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "@RUN_DIR@/count.rkt"}, {"wait_frames": 5},
  {"key": "ctrl+shift+e"}, {"wait_frames": 3}, {"wait_until": "stepper-settled"},
  {"log": "started"}, {"wait_ms": 120000}, {"quit": true}]}')
NV_GUI_PROBE="bash $case_dir/probe.sh $case_dir/step" run_case step "$script"
verdict step
echo PASS
