# Reindent All on 50,000 nested lines would make a file of gigabytes: it is
# refused at once with the size it would reach (the notice shows on the
# screenshot), the text stays as it was (a save writes it unchanged), and
# the program never holds more than 500 MB.
source "$(dirname "$0")/../lib.sh"

settings='{"cursor_blink": false, "auto_close_brackets": false, "vim_mode": false}'
mkdir -p "$case_dir/files"
deep=$case_dir/files/deep.rkt
for _ in $(seq 1 50000); do printf '(a\n'; done > "$deep"
cp "$deep" "$case_dir/deep.before"

# Beside the program: the processor time the program spends from the
# script's "reindent" line to its "reindented" line, less what the same steps
# take around no command ("base1" to "base3"), and its peak resident set
# after it. Processor time, not the clock: on a loaded machine the program
# waits for a core, which is not the command's doing. A notice is shown first
# (Vim mode on, then off), so that the font atlas the first notice builds is
# not counted either.
cat > "$case_dir/watch.sh" <<'WATCH'
dir=$1
deadline=$((SECONDS + 280))
at() {
  until grep -qxF "automation: $1" "$dir/stderr" 2>/dev/null; do
    [ $SECONDS -ge $deadline ] && exit 1
    sleep 0.01
  done
  # user and system time of every thread, in clock ticks, as milliseconds
  awk -v hz="$(getconf CLK_TCK)" '{print int(($14 + $15) * 1000 / hz)}' "/proc/$pid/stat"
}
pid=
until grep -qxF "automation: base0" "$dir/stderr" 2>/dev/null; do
  [ $SECONDS -ge $deadline ] && exit 1
  sleep 0.01
done
for p in $(pgrep -x norvalen); do
  tr '\0' '\n' < "/proc/$p/environ" 2>/dev/null | grep -qxF "NORVALEN_AUTOMATION=$dir/script.json" && pid=$p
done
echo "pid $pid"
base1=$(at base1)
base3=$(at base3)
start=$(at reindent)
end=$(at reindented)
echo "peak_kb $(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")"
echo "base_ms $((base3 - base1))"
echo "command_ms $((end - start))"
WATCH

script=$(script_file reindent '{"steps": [
  {"open": "'"$deep"'"}, {"wait_until": "saved"},
  {"command": "Toggle Vim Mode"}, {"command": "Toggle Vim Mode"},
  {"log": "base0"}, {"log": "base1"}, {"log": "base2"}, {"log": "base3"},
  {"log": "reindent"}, {"command": "Reindent All"}, {"log": "reindented"},
  {"screenshot": "@RUN_DIR@/refused.png"},
  {"key": "ctrl+s"}, {"wait_until": "saved"}, {"quit": true}]}')
NV_GUI_SETTINGS=$settings NV_GUI_PROBE="bash $case_dir/watch.sh $case_dir/reindent" run_case reindent "$script"
expect_status 0 reindent
[ -n "${NV_GUI_KEEP_SHOTS:-}" ] && cp "$run/refused.png" "$NV_GUI_KEEP_SHOTS/reindent_refusal.png"
cat "$run/probe.out"
value() { awk -v k="$1" '$1 == k {print $2}' "$run/probe.out"; }
base=$(value base_ms) command=$(value command_ms) peak=$(value peak_kb)
[ -n "$base" ] && [ -n "$command" ] && [ -n "$peak" ] ||
  fail "the probe saw no reindent: $(cat "$run/probe.out" "$run/probe.err")"
[ $((command - base)) -lt 1000 ] || fail "the refusal took $((command - base)) ms of processor time beyond the frames ($command ms in all)"
[ "$peak" -lt 512000 ] || fail "the program grew to $peak KB"
cmp -s "$case_dir/deep.before" "$deep" || fail "the file changed"
echo PASS
