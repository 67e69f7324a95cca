# What a program starts ends with it, as a new user expects: within a
# second of Kill (Ctrl+K) and of quitting, no `sleep` of the program's is
# left, not even one that ignores SIGTERM or one in a session of its own.
source "$(dirname "$0")/../lib.sh"

# kid.rkt starts the children and writes their pids.
program() {
  mkdir -p "$case_dir/$1"
  printf '%s\n' '#lang racket/base' \
    '(define-values (p o i e) (subprocess #f #f #f (find-executable-path "sh") "-c" "trap \"\" TERM; exec sleep 4321"))' \
    '(define-values (q qo qi qe) (subprocess #f #f #f (find-executable-path "setsid") "sleep" "4322"))' \
    "(with-output-to-file \"$case_dir/$1/pid\" #:exists 'truncate (lambda () (printf \"~a ~a\" (subprocess-pid p) (subprocess-pid q))))" \
    > "$case_dir/$1/kid.rkt"
}

# Beside the program: once the script logs $2 and the program's racket has
# ended, the children must be gone (a zombie counts as gone) within a second;
# the verdict goes to <case>/verdict.
cat > "$case_dir/watch.sh" <<'WATCH'
dir=$1 line="automation: $2"
running() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [ "${state#Z}" = "$state" ]
}
deadline=$((SECONDS + 280))
# The children's parent, the program's racket, is read as soon as the program
# has written their pids, before the Kill or the quit: read later, a child
# killed with it may already have been handed to init.
until pids=$(cat "$dir/pid" 2>/dev/null) && [ "${pids#* }" != "$pids" ]; do
  [ $SECONDS -ge $deadline ] && { echo "no pid" > "$dir/verdict"; exit 1; }
  sleep 0.02
done
runner=$(ps -o ppid= -p "${pids%% *}" | tr -d ' ')
[ "$(ps -o comm= -p "${runner:-0}" 2>/dev/null)" = racket ] || runner=
until grep -qxF "$line" "$dir/stderr" 2>/dev/null; do
  [ $SECONDS -ge $deadline ] && { echo "no line" > "$dir/verdict"; exit 1; }
  sleep 0.02
done
# The second counts from the end of the program's racket: on a loaded
# machine the frames between the script's line and the Kill or the quit can
# take longer than that by themselves.
until [ -z "$runner" ] || ! running "$runner"; do
  [ $SECONDS -ge $deadline ] && { echo "the program's racket never ended" > "$dir/verdict"; exit 1; }
  sleep 0.02
done
start=$(date +%s%N)
for pid in $pids; do
  while running "$pid"; do
    if [ $(( ($(date +%s%N) - start) / 1000000 )) -gt 1000 ]; then
      echo "alive: $(ps -o args= -p "$pid")" > "$dir/verdict"
      kill -9 $pids 2>/dev/null
      exit 1
    fi
    sleep 0.02
  done
done
echo "gone after $(( ($(date +%s%N) - start) / 1000000 )) ms" > "$dir/verdict"
WATCH

verdict() {
  local v
  v=$(cat "$case_dir/$1/verdict" 2>/dev/null)
  [ "${v#gone}" != "$v" ] || fail "$1: the child outlived $2 by more than a second (${v:-no verdict})"
  echo "$1: $v"
}

# After Kill the script waits, by running wait.rkt, for the verdict.
program kill
printf '%s\n' '#lang racket/base' \
  "(let loop ([n 0]) (unless (or (file-exists? \"$case_dir/kill/verdict\") (> n 6000)) (sleep 0.05) (loop (add1 n))))" \
  > "$case_dir/kill/wait.rkt"
script=$(script_file kill '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "@RUN_DIR@/kid.rkt"}, {"key": "ctrl+r"}, {"wait_until": "run-finished"},
  {"log": "killing"}, {"key": "ctrl+k"},
  {"open": "@RUN_DIR@/wait.rkt"}, {"key": "ctrl+r"}, {"wait_until": "run-finished"},
  {"quit": true}]}')
NV_GUI_PROBE="bash $case_dir/watch.sh $case_dir/kill killing" run_case kill "$script"
expect_status 0 kill
verdict kill Kill

program quit
script=$(script_file quit '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "@RUN_DIR@/kid.rkt"}, {"key": "ctrl+r"}, {"wait_until": "run-finished"},
  {"log": "quitting"}, {"quit": true}]}')
NV_GUI_PROBE="bash $case_dir/watch.sh $case_dir/quit quitting" run_case quit "$script"
expect_status 0 quit
verdict quit quitting
echo PASS
