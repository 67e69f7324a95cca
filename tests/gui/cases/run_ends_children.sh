# What a program starts ends with it, as a new user expects: after Kill
# (Ctrl+K) and after quitting, no `sleep` of the program's is left, not even
# one that ignores SIGTERM.
source "$(dirname "$0")/../lib.sh"

# A process that ended but is not yet reaped (a zombie) counts as gone.
running() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [ "${state#Z}" = "$state" ]
}

# kid.rkt starts the child and writes its pid; check.rkt, run after Kill,
# writes whether that child is still there.
program() {
  mkdir -p "$case_dir/$1"
  printf '%s\n' '#lang racket/base' \
    '(define-values (p o i e) (subprocess #f #f #f (find-executable-path "sh") "-c" "trap \"\" TERM; exec sleep 4321"))' \
    "(with-output-to-file \"$case_dir/$1/pid\" #:exists 'truncate (lambda () (write (subprocess-pid p))))" \
    > "$case_dir/$1/kid.rkt"
  printf '%s\n' '#lang racket/base' '(require racket/file racket/string)' \
    "(define pid (file->value \"$case_dir/$1/pid\"))" \
    '(define stat (format "/proc/~a/stat" pid))' \
    '(define gone (or (not (file-exists? stat)) (string-contains? (file->string stat) ") Z ")))' \
    "(with-output-to-file \"$case_dir/$1/after-kill\" #:exists 'truncate (lambda () (display (if gone \"gone\" \"alive\"))))" \
    > "$case_dir/$1/check.rkt"
}

program kill
script=$(script_file kill '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "@RUN_DIR@/kid.rkt"}, {"wait_ms": 300},
  {"key": "ctrl+r"}, {"wait_ms": 500}, {"wait_until": "run-finished"}, {"wait_ms": 300},
  {"key": "ctrl+k"}, {"wait_ms": 1000},
  {"open": "@RUN_DIR@/check.rkt"}, {"wait_ms": 300},
  {"key": "ctrl+r"}, {"wait_ms": 500}, {"wait_until": "run-finished"}, {"wait_ms": 300},
  {"quit": true}]}')
run_case kill "$script"
expect_status 0 kill
[ -s "$case_dir/kill/pid" ] || fail "kill: the program did not start its child"
[ "$(cat "$case_dir/kill/after-kill" 2>/dev/null)" = gone ] || fail "kill: the child outlived Kill"

program quit
script=$(script_file quit '{"steps": [
  {"wait_until": "racket-ready"},
  {"open": "@RUN_DIR@/kid.rkt"}, {"wait_ms": 300},
  {"key": "ctrl+r"}, {"wait_ms": 500}, {"wait_until": "run-finished"}, {"wait_ms": 300},
  {"quit": true}]}')
run_case quit "$script"
expect_status 0 quit
pid=$(cat "$case_dir/quit/pid" 2>/dev/null) || fail "quit: the program did not start its child"
for _ in $(seq 1 10); do
  running "$pid" || break
  sleep 0.1
done
if running "$pid"; then
  kill -9 "$pid"
  fail "quit: the child $pid outlived the program by more than a second"
fi
echo PASS
