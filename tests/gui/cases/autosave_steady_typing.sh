# Autosave while the user types steadily, never leaving the quiet delay
# (2.5 s here, so that even a slow machine's frames type faster): a kill -9
# after about ten seconds of typing loses at most the last few seconds of
# it. A probe beside the program notes when each key was typed
# (the script logs a count after each) and kills the program 11 s after
# the first.
source "$(dirname "$0")/../lib.sh"

settings='{"cursor_blink": false, "auto_close_brackets": false, "vim_mode": false,
  "autosave": true, "autosave_delay_ms": 2500}'
files=$case_dir/files
mkdir -p "$files"
printf '(a)' > "$files/a.rkt"

keys=""
for n in $(seq 1 200); do keys="$keys{\"type\": \"x\"}, {\"log\": \"typed $n\"}, "; done
script=$(script_file type '{"steps": [
  {"open": "'"$files"'/a.rkt"}, {"key": "ctrl+end"},
  '"$keys"'
  {"quit": true}]}')

log=$case_dir/type/stderr
times=$case_dir/times
probe='
program=""
for _ in $(seq 1 1200); do
  program=$(ps -o pid=,comm= --ppid "$PPID" | awk "\$2 ~ /^norvalen/ {print \$1}")
  [ -n "$program" ] && break
  sleep 0.1
done
[ -n "$program" ] || exit 3
last=0
first=""
while kill -0 "$program" 2>/dev/null; do
  n=$(grep -o "^automation: typed [0-9]*" "'"$log"'" 2>/dev/null | tail -1 | grep -o "[0-9]*$")
  now=$(date +%s.%N)
  if [ -n "$n" ] && [ "$n" != "$last" ]; then
    echo "$n $now" >> "'"$times"'"
    last=$n
    [ -n "$first" ] || first=$now
  fi
  if [ -n "$first" ] && python3 -c "import sys; sys.exit(0 if $now - $first >= 11 else 1)"; then
    echo "kill $now" >> "'"$times"'"
    kill -9 "$program"
    exit 0
  fi
  sleep 0.05
done
exit 4'
NV_GUI_SETTINGS=$settings NV_GUI_PROBE=$probe run_case type "$script"
[ "$(cat "$case_dir/type/probe.status" 2>/dev/null)" = 0 ] ||
  fail "the probe did not kill the program: $(cat "$case_dir/type/probe.err" 2>/dev/null)"
[ "$status" = 137 ] || fail "the program ended with $status, not by the kill"

python3 - "$files/a.rkt" "$times" <<'CHECK' || fail "autosave fell behind the typing"
import sys
text = open(sys.argv[1]).read()
lines = [l.split() for l in open(sys.argv[2])]
killed = float(lines[-1][1])
typed = [(int(n), float(t)) for n, t in lines[:-1]]
if not text.startswith("(a)") or set(text[3:]) - {"x"}:
    sys.exit("the file holds %r" % text[:80])
saved = len(text) - 3
start = typed[0][1]
# The first key not on disk: everything typed before it was saved.
first_lost = next((t for n, t in typed if n > saved), killed)
print("typed %d keys in %.1f s; %d on disk; lost the last %.1f s" % (
    typed[-1][0], killed - start, saved, killed - first_lost))
if killed - start < 8:
    sys.exit("only %.1f s of typing before the kill" % (killed - start))
if killed - first_lost > 5.0:
    sys.exit("lost %.1f s of typing" % (killed - first_lost))
CHECK
echo PASS
