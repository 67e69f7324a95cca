# A crash after racket's version check has answered writes a report whose
# header names that version, where it said "Racket not found": a real start
# with the real racket, then a real SIGSEGV sent to the program, and the
# header read from the report file in the crash-reports folder.
source "$(dirname "$0")/../lib.sh"

racket_bin=$(command -v racket) || skip "no racket on PATH"
version=$("$racket_bin" -e '(display (version))') || fail "racket gave no version"

# The program is found by this marker in its command line (a file it opens),
# not by its name.
marker=crash-version-mark-$$
printf '#lang racket/base\n' > "$case_dir/$marker.rkt"
config=$case_dir/config
mkdir -p "$config"

# Beside the program: once the script logs that the version is known, the
# program gets SIGSEGV. The verdict goes to <run>/verdict.
cat > "$case_dir/probe.sh" <<'PROBE'
dir=$1 marker=$2 program=$(readlink -f "$3")
deadline=$((SECONDS + 240))
until grep -qxF "automation: version known" "$dir/stderr" 2>/dev/null; do
  [ $SECONDS -ge $deadline ] && { echo "the version never became known" > "$dir/verdict"; exit 1; }
  sleep 0.05
done
# The program's helper processes (its child reaper) are copies of it with
# the same command line: the program is the one whose parent is none of them.
candidates=
for p in $(pgrep -f -- "$marker"); do
  [ "$(readlink -f "/proc/$p/exe" 2>/dev/null)" = "$program" ] && candidates="$candidates $p"
done
pid=
for p in $candidates; do
  parent=$(ps -o ppid= -p "$p" | tr -d ' ')
  case " $candidates " in *" $parent "*) ;; *) pid=$p ;; esac
done
[ -n "$pid" ] || { echo "no program with the marker" > "$dir/verdict"; exit 1; }
kill -SEGV "$pid"
echo "sent SIGSEGV to $pid (of$candidates)" > "$dir/verdict"
PROBE

script=$(script_file segv '{"steps": [{"wait_until": "racket-version-known"}, {"log": "version known"},
  {"wait_ms": 120000}, {"quit": true}]}')
NV_GUI_CONFIG_DIR=$config NV_GUI_PROBE="bash $case_dir/probe.sh $case_dir/segv $marker $NORVALEN_BIN" \
  run_case segv "$script" "$case_dir/$marker.rkt"
verdict=$(cat "$case_dir/segv/verdict" 2> /dev/null)
[ "${verdict#sent}" != "$verdict" ] || fail "segv: ${verdict:-no verdict}"
[ "$status" != 0 ] || fail "segv: the program ended normally after SIGSEGV"

reports=("$config"/crash-reports/crash-*.txt)
[ -f "${reports[0]}" ] || fail "segv: no report in $config/crash-reports"
[ ${#reports[@]} = 1 ] || fail "segv: ${#reports[@]} reports"
header=$(head -n 1 "${reports[0]}")
[ "$header" = "Norvalen 1.0.0-beta.16 on linux x86_64 (Racket $version)" ] || fail "segv: report header \"$header\""
grep -q '^Graphics: .* \[Software (CPU)\]$' "${reports[0]}" || fail "segv: no graphics line: $(head -n 2 "${reports[0]}")"
grep -q SIGSEGV "${reports[0]}" || fail "segv: the report does not name SIGSEGV"
echo PASS
