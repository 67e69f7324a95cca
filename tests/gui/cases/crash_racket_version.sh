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
{
  declare -f the_program
  cat <<'PROBE'
dir=$1 program=$2 file=$3
deadline=$((SECONDS + 240))
until grep -qxF "automation: version known" "$dir/stderr" 2>/dev/null; do
  [ $SECONDS -ge $deadline ] && { echo "the version never became known" > "$dir/verdict"; exit 1; }
  sleep 0.05
done
pid=$(the_program "$program" "$file") || { echo "no program with the marker" > "$dir/verdict"; exit 1; }
kill -SEGV "$pid"
echo "sent SIGSEGV to $pid" > "$dir/verdict"
PROBE
} > "$case_dir/probe.sh"

script=$(script_file segv '{"steps": [{"wait_until": "racket-version-known"}, {"log": "version known"},
  {"wait_ms": 120000}, {"quit": true}]}')
NV_GUI_CONFIG_DIR=$config NV_GUI_PROBE="bash $case_dir/probe.sh $case_dir/segv $NORVALEN_BIN $case_dir/$marker.rkt" \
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
