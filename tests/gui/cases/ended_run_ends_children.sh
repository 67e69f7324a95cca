# A program that starts a daemon and ends with (exit 0) leaves it running
# only as long as a program that is still running would: the daemon ends
# at the next Run, at Kill, when the tab closes and when the program quits.
# Over Run, Run, Kill, Run with the tab closed after it, Run and the quit,
# the daemons left are 1, 1, 0, 0, 1 and 0. They are found by a marker in
# their command lines (they run through links in a folder of this case).
source "$(dirname "$0")/../lib.sh"

dir=$case_dir/ended
mark=$case_dir/mark
mkdir -p "$dir" "$mark"
ln -s "$(command -v sleep)" "$mark/sleep"
ln -s "$(command -v sh)" "$mark/sh"

# kid.rkt starts the daemon (twice forked, in a session of its own), waits
# until it runs there and exits.
printf '%s\n' '#lang racket/base' \
  "(define mark \"$mark\")" \
  "(define flag (format \"$dir/flag-~a\" (current-inexact-milliseconds)))" \
  '(let-values ([(p o i e) (subprocess #f #f #f (find-executable-path "sh") "-c"' \
  "  \"(setsid \\\"\$0\\\" -c 'touch \\\"\$1\\\"; exec \\\"\$2\\\" 4601' \\\"\$0\\\" \\\"\$1\\\" \\\"\$2\\\" > /dev/null 2>&1 &)\"" \
  '  (string-append mark "/sh") flag (string-append mark "/sleep"))]) (void))' \
  '(let loop ([n 0]) (unless (or (file-exists? flag) (> n 3000)) (sleep 0.01) (loop (add1 n))))' \
  '(displayln "daemon started")' \
  '(exit 0)' \
  > "$dir/kid.rkt"
# wait<n>.rkt waits for the count after step n.
for n in 1 2 3 4 5; do
  printf '%s\n' '#lang racket/base' \
    "(let loop ([n 0]) (unless (or (file-exists? \"$dir/ack-$n\") (> n 6000)) (sleep 0.05) (loop (add1 n))))" \
    > "$dir/wait$n.rkt"
done

# Beside the program: at each "step <n> <want>" line the marked daemons are
# counted until there are <want> (for at most 10 s); the count goes to
# <dir>/counts and ack-<n> lets the script go on. After "quitting" they
# are counted once the program has ended.
cat > "$case_dir/count.sh" <<'COUNT'
dir=$1 mark=$2
count() { pgrep -f -- "$mark/sleep 4601" | wc -l; }
deadline=$((SECONDS + 280))
settle() {
  local until=$((SECONDS + 10)) have
  while have=$(count) && [ "$have" != "$1" ] && [ $SECONDS -lt $until ]; do sleep 0.02; done
  echo "$have"
}
for n in 1 2 3 4 5; do
  until line=$(grep -m1 "^automation: step $n " "$dir/stderr" 2>/dev/null); do
    [ $SECONDS -ge $deadline ] && { echo "no step $n" >> "$dir/counts"; exit 1; }
    sleep 0.02
  done
  echo "$(settle "${line##* }")" >> "$dir/counts"
  touch "$dir/ack-$n"
done
until grep -qxF "automation: quitting" "$dir/stderr" 2>/dev/null; do
  [ $SECONDS -ge $deadline ] && { echo "no quit" >> "$dir/counts"; exit 1; }
  sleep 0.02
done
# The program and this probe are children of the same launcher.
program=$(ps -o pid=,comm= --ppid "$PPID" | awk '$2 == "norvalen" {print $1}')
while [ -n "$program" ] && [ -n "$(ps -o stat= -p "$program" | grep -v Z)" ] && [ $SECONDS -lt $deadline ]; do
  sleep 0.02
done
echo "$(settle 0)" >> "$dir/counts"
pkill -9 -f -- "$mark/sleep 4601"
COUNT

step() {  # step <n> <want> <steps before the count>
  printf '%s {"log": "step %s %s"}, {"open": "@RUN_DIR@/wait%s.rkt"}, {"key": "ctrl+r"}, {"wait_until": "run-finished"},' \
    "$3" "$1" "$2" "$1"
}
run_kid='{"open": "@RUN_DIR@/kid.rkt"}, {"key": "ctrl+r"}, {"wait_until": "run-finished"},'
script=$(script_file ended '{"steps": [
  {"wait_until": "racket-ready"},
  '"$(step 1 1 "$run_kid")"'
  '"$(step 2 1 "$run_kid")"'
  '"$(step 3 0 '{"open": "@RUN_DIR@/kid.rkt"}, {"key": "ctrl+k"}, {"wait_frames": 3},')"'
  '"$(step 4 0 "$run_kid"' {"screenshot": "@RUN_DIR@/ended.png"}, {"key": "ctrl+w"}, {"wait_frames": 3},')"'
  '"$(step 5 1 "$run_kid")"'
  {"log": "quitting"}, {"quit": true}]}')
NV_GUI_PROBE="bash $case_dir/count.sh $dir $mark" run_case ended "$script"
expect_status 0 ended
counts=$(tr '\n' ' ' < "$dir/counts" 2>/dev/null)
echo "daemons left after Run, Run, Kill, Run + close, Run, quit: $counts"
[ "$counts" = "1 1 0 0 1 0 " ] || fail "a daemon of an ended program outlived its run: $counts (want 1 1 0 0 1 0)"
[ -s "$dir/ended.png" ] || fail "no screenshot"
[ -z "${NV_GUI_KEEP_SHOTS:-}" ] || cp "$dir/ended.png" "$NV_GUI_KEEP_SHOTS/"
echo PASS
